#!/usr/bin/python3
"""The monitor on the collector's shared terminal: 联机 finds the device at the first try of its search although the
line runs at 115200, and the data page shows the distances the slaves sent while the collector keeps its cycle."""
import os

from e2e_harness import ARGS, E2ETestCase, distance_text, main, read_text

ANSWERING = (1, 2, 3, 4)


class SharedLine(E2ETestCase):
    def test_monitor_through_the_collector(self):
        s = self.s
        log_path = s.start_sim("COM7", "--baud", "115200", "--slaves", "1-4")
        share = os.path.join(s.ports, "COM9")
        s._spawn([ARGS["collector"], "--port", os.path.join(s.ports, "COM7"), "--baud", "115200", "--slaves", "1-4",
                  "--period", "0.5", "--share-port", share], "collector.out", s.env())
        s.wait_for(lambda: os.path.islink(share), 10, "the shared terminal")
        s.start_monitor()
        self.connect("COM9")
        log = self.sim_log(log_path)
        info_reads = [e for e in log if e.kind == "RX" and e.data[:4] == bytes([0xFF, 3, 0, 0x11])]
        # As on a line at 9600: the two reads of the search's first rate, none at the next.
        self.assertEqual(len(info_reads), 2, "the device found at the search's first rate")
        s.replace_text("Edit17", "1")
        s.click_tab("数据获取")
        asked_16 = bytes([16, 3, 0, 0x15])
        s.wait_for(lambda: any(e.data.startswith(asked_16) for e in self.sim_log(log_path)), 90, "slave 16 asked")
        s.wait_for(lambda: all(s.w(f"LinkBox{n}")["checked"] for n in ANSWERING), 30, "every answering slave shown")
        s.screenshot("data-page-through-collector")
        s.click_tab("硬件设置")
        s.wait_for(lambda: not s.dump()["timer1"]["active"], 5, "polling stopped")

        log = self.sim_log(log_path)
        sent = {}
        for e in log:
            if e.kind == "TX" and e.data[1:3] == bytes([3, 4]):
                sent.setdefault(e.data[0], set()).add(distance_text(int.from_bytes(e.data[3:7], "big", signed=True)))
        w = s.dump()["by_name"]
        for n in range(1, 17):
            with self.subTest(slave=n):
                self.assertEqual(w[f"LinkBox{n}"]["checked"], n in ANSWERING)
                if n in ANSWERING:
                    self.assertIn(w[f"DistanceEdit{n}"]["text"], sent[n])
        # The collector's own cycle went on: its polls of slave 1 kept coming about twice a second.
        polls = [e.t for e in log if e.kind == "RX" and e.data[:4] == bytes([1, 3, 0, 0x15])]
        self.assertGreater(len(polls), 2 * (polls[-1] - polls[0]) * 0.9)
        self.assertIn("shared on", read_text(os.path.join(s.art, "collector.out")))


if __name__ == "__main__":
    main()
