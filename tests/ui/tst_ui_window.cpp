// The window as a whole: its frame, the focus walk, resizing, Chinese glyphs and the display-only data page.
#include <QApplication>
#include <QDir>
#include <QTabBar>
#include <QTest>

#include "ui/display_only.h"
#include "ui/form1_ui.h"
#include "ui_form.h"

using namespace orvik;
using namespace orvik::test;

// Most slots show the window. focusWalk and dataPageIsDisplayOnly also wait for it to become
// active, so they need a platform where windows can be activated.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void window();
    void focusWalk_data();
    void focusWalk();
    void resizing_data();
    void resizing();
    void chineseGlyphsDiffer();
    void dataPageIsDisplayOnly();
    void screenshots();
};

void TestWindow::window()
{
    Form form;
    // The declared client size equals PageControl1's geometry in the layout test.
    QCOMPARE(form.size(), QSize(981, 512));
    QCOMPARE(form.windowTitle(), QString("Orvik Monitor"));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(64, 64)));
    QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
    // The about page's free area shows the window colour too.
    QCOMPARE(form.TabSheet4->grab().toImage().pixelColor(300, 420), form.palette().color(QPalette::Button));
    QCOMPARE(form.PageControl1->activePageIndex(), 0);
    // Both timers are owned by the form, idle at start and set to one second.
    for (QTimer* timer : { form.Timer1, form.Timer2 }) {
        QCOMPARE(timer->parent(), &form);
        QVERIFY(!timer->isActive());
        QCOMPARE(timer->interval(), 1000);
    }
    QCOMPARE(form.Timer1->objectName(), QString("Timer1"));
    QCOMPARE(form.Timer2->objectName(), QString("Timer2"));
}

// The expected Tab order for each state, built from shared pieces. At start, disabled combos and
// hidden buttons are skipped, giving 3 + 3 + 5 = 11 stops. "connecting" removes ComboBox1 and
// Button1, leaving 9. On the data and about pages, only the tab strip takes focus.
void TestWindow::focusWalk_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("walk");
    const QStringList tail { "Edit1", "ComboBox3", "Edit2" };
    const QStringList commands { "BitBtn6", "Button3", "Button2", "Memo1", "PageControl1" };
    QTest::newRow("at start") << "start" << QStringList { "Edit17", "ComboBox1", "Button1" } + tail + commands;
    QTest::newRow("connect attempt") << "connecting" << QStringList { "Edit17" } + tail + commands;
    QTest::newRow("everything enabled and shown") << "all"
                                                  << QStringList { "ComboBox2", "ComboBox4", "ComboBox5", "ComboBox6",
                                                         "ComboBox7", "BitBtn5", "Edit17", "ComboBox1", "Button1" }
            + tail + QStringList { "BitBtn1", "BitBtn2", "BitBtn4" } + commands;
    QTest::newRow("data page") << "data" << QStringList { "PageControl1" };
    QTest::newRow("about page") << "about" << QStringList { "PageControl1" };
}

// Starting on the tab strip, Tab walks the list and comes back to the tab strip; a second round repeats it.
void TestWindow::focusWalk()
{
    QFETCH(QString, state);
    QFETCH(QStringList, walk);
    Form form;
    // Mimics the state during a connection attempt, when the port choice and the connect button
    // are disabled.
    if (state == "connecting") {
        form.ComboBox1->setEnabled(false);
        form.Button1->setEnabled(false);
    } else if (state == "all") {
        for (QWidget* w : std::initializer_list<QWidget*> {
                 form.ComboBox2, form.ComboBox4, form.ComboBox5, form.ComboBox6, form.ComboBox7, form.BitBtn5 })
            w->setEnabled(true);
        for (QWidget* w : { form.BitBtn1, form.BitBtn2, form.BitBtn4 })
            w->show();
    } else if (state == "data" || state == "about") {
        // Page 1 is the data page and page 2 the about page.
        form.PageControl1->setActivePageIndex(state == "data" ? 1 : 2);
    }
    form.show();
    form.activateWindow(); // without a window manager nobody else activates it
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The walk starts from the tab strip, which the check below must see reported as PageControl1.
    form.PageControl1->tabBar()->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(focusedControl(form), QString("PageControl1"), 5000);
    QStringList actual;
    // Twice the list length makes the walk wrap once. With 11 entries, 22 presses must end back on
    // PageControl1 and then repeat the same order.
    for (qsizetype i = 0; i < 2 * walk.size(); ++i) {
        form.focusNextChild();
        actual << focusedControl(form);
    }
    QCOMPARE(actual, walk + walk);
}

// The widths 1030 and 1200 fall on either side of the client width 1066, where the right-anchored
// Panel1 stops overlapping Panel7.
void TestWindow::resizing_data()
{
    QTest::addColumn<QSize>("client");
    QTest::newRow("as declared") << QSize(981, 512);
    QTest::newRow("wider, panels still overlap") << QSize(1030, 512);
    QTest::newRow("wider, a gap opens") << QSize(1200, 512);
    QTest::newRow("taller") << QSize(981, 700);
    QTest::newRow("narrower and shorter") << QSize(700, 400);
}

void TestWindow::resizing()
{
    QFETCH(QSize, client);
    Form form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(client);
    // Pages lose 8 pixels in width and 28 in height. At 981x512 that gives 973x484, the TabSheet
    // size declared in the layout test.
    const int pageWidth = client.width() - 8;
    const int pageHeight = client.height() - 28;
    // After resize() the page size is only polled, for up to five seconds, not read at once.
    QTRY_COMPARE_WITH_TIMEOUT(form.TabSheet1->size(), QSize(pageWidth, pageHeight), 5000);
    QCOMPARE(form.Panel3->geometry(), QRect(0, 0, 280, pageHeight));
    // The status bar is anchored to the bottom: 484 - 28 = 456 at the declared size.
    QCOMPARE(form.StatusBar1->geometry(), QRect(2, pageHeight - 28, 276, 26));
    // The two right-hand panels of the first page keep their declared rectangles at every size.
    QCOMPARE(form.Panel4->geometry(), QRect(280, -1, 692, 229));
    QCOMPARE(form.Panel8->geometry(), QRect(280, 231, 692, 253));
    // The hidden pages follow as well.
    QCOMPARE(form.Panel7->geometry(), QRect(0, 0, 280, pageHeight));
    // Panel1 is anchored to the right edge: at pageWidth 973, x = 973 - 778 = 195, its declared
    // position.
    QCOMPARE(form.Panel1->geometry(), QRect(pageWidth - 778, 0, 778, pageHeight));
    QCOMPARE(form.Panel5->geometry(), QRect(2, 2, 774, 33));
    QCOMPARE(form.Panel2->geometry(), QRect(85, 35, 689, 447));
    QCOMPARE(form.Image1->geometry(), QRect(2, 2, 276, pageHeight - 4));
    QCOMPARE(form.Panel9->geometry(), QRect(0, 0, 276, pageHeight));
    QCOMPARE(form.Image3->geometry(), QRect(1, 1, 274, pageHeight - 2));
    QCOMPARE(form.Image4->geometry(), QRect(408, 96, 360, 270));
    // A gap opens when pageWidth - 778 > 280, i.e. pageWidth > 1058. At client width 1030 (page
    // 1022) x is 244 and the panels overlap; at 1200 (page 1192) x is 414.
    QCOMPARE(form.Panel1->x() > form.Panel7->geometry().right() + 1, pageWidth > 1058);
}

// Without a font that has these characters, every one of them draws as the same box.
void TestWindow::chineseGlyphsDiffer()
{
    // Label65 and Label66 share the declared 49x13 size, so their pictures match in size and can
    // differ only in the glyphs drawn.
    Form form;
    const QImage dataBits = form.Label65->grab().toImage();
    const QImage stopBits = form.Label66->grab().toImage();
    QCOMPARE(dataBits.size(), stopBits.size());
    QVERIFY(dataBits != stopBits);
}

void TestWindow::dataPageIsDisplayOnly()
{
    // Panel1 stays enabled, so its controls are not drawn greyed, yet user input must change
    // nothing.
    Form form;
    form.PageControl1->setActivePageIndex(1);
    form.show();
    form.activateWindow(); // without a window manager nobody else activates it
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.PageControl1->tabBar()->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(focusedControl(form), QString("PageControl1"), 5000);
    QVERIFY(form.Panel1->property("displayOnly").toBool());
    QVERIFY(form.Panel1->isEnabled());

    QCheckBox* box = form.linkBoxes[2];
    box->setEnabled(true); // even a box whose slave answered ignores the user
    // The click lands at (8, 9), inside the box, not on empty space.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 9));
    QVERIFY(!box->isChecked());
    QLineEdit* field = form.distanceEdits[3];
    // Text set by the program still shows. The click, typing and backspace afterwards must leave
    // it unchanged and must not move focus off the tab strip.
    field->setText("1.235");
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::keyClicks(field, "99");
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(field->text(), QString("1.235"));
    QCOMPARE(focusedControl(form), QString("PageControl1"));

    // A control added later, at any depth, is display-only as well.
    auto* late = new QLineEdit(form.Panel2);
    late->show();
    // The new child gets its display-only setting only after a delay, so its focus policy is
    // polled for up to five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(late->focusPolicy(), Qt::NoFocus, 5000);
    // findChildren is recursive, so this covers every descendant, the late line edit included.
    for (QWidget* w : form.Panel1->findChildren<QWidget*>()) {
        QVERIFY2(w->focusPolicy() == Qt::NoFocus && isDisplayOnly(w), qPrintable(w->objectName()));
    }

    // The look stays: a checked, enabled box differs from an unchecked, disabled one.
    box->setChecked(true);
    // linkBoxes[4] is still disabled and unchecked, unlike the box set up above.
    QVERIFY(box->grab().toImage() != form.linkBoxes[4]->grab().toImage());
}

// With ORVIK_UI_SHOTS set to a folder, saves a picture of each page for a look by eye.
void TestWindow::screenshots()
{
    const QString folder = qEnvironmentVariable("ORVIK_UI_SHOTS");
    if (folder.isEmpty()) QSKIP("ORVIK_UI_SHOTS not set");
    Form form;
    // Fills the status bar, address, distance and log with sample values so each saved page shows
    // its controls in use.
    form.StatusBar1->setPanelText(0, u("联机成功"));
    form.Panel11->setCaption("7");
    form.Panel13->setCaption("12.346");
    // More lines than the memo shows, over two of its text blocks, one of them long enough to wrap.
    form.Memo1->appendLine("01 03 0C 00 02 00 07 00 05 00 01 00 01 E2 40 CE A8 ");
    for (int i = 0; i < 20; ++i)
        form.Memo1->appendLine(i == 9 ? QString("01 03 0C 00 02 00 07 00 05 00 01 00 01 E2 40 CE A8 ").repeated(4)
                                      : QString("03 03 04 00 00 30 39 0D E1 "));
    // Marks slaves 1, 3 and 4 as answered. The box index is n - 1 and the field index is n.
    for (int n : { 1, 3, 4 }) {
        form.linkBoxes[static_cast<std::size_t>(n - 1)]->setEnabled(true);
        form.linkBoxes[static_cast<std::size_t>(n - 1)]->setChecked(true);
        form.distanceEdits[static_cast<std::size_t>(n)]->setText("1.235");
    }
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QDir().mkpath(folder);
    // Saves page0.png to page2.png, one for each of the three pages.
    for (int page = 0; page < 3; ++page) {
        form.PageControl1->setActivePageIndex(page);
        QVERIFY(form.grab().save(QDir(folder).filePath(QString("page%1.png").arg(page))));
    }
}

QTEST_MAIN(TestWindow)
#include "tst_ui_window.moc"
