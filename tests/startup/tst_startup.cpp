#include "app/Startup.h"
#include "platform/FakeDisplayAdapters.h"
#include "process/AppGlobals.h"
#include "ui/KZMessageBox.h"
#include "ui/QProgressIndicator.h"

#include <QLabel>
#include <QtTest>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void graphicsChip_data();
    void graphicsChip();
    void messageBoxMinimumWidth();
    void spinnerAdvances();
};

void TestStartup::graphicsChip_data()
{
    QTest::addColumn<QStringList>("adapters");
    QTest::addColumn<bool>("compatible");
    QTest::newRow("none") << QStringList() << false;
    QTest::newRow("modern") << QStringList{"Intel(R) UHD Graphics 620", "NVIDIA GeForce"} << false;
    QTest::newRow("blank inside") << QStringList{"Mobile Intel(R) GM 45 Express"} << true;
    QTest::newRow("lower case") << QStringList{"intel gl40 chipset"} << true;
    QTest::newRow("second adapter") << QStringList{"VGA", "Intel G41 Express"} << true;
}

void TestStartup::graphicsChip()
{
    QFETCH(QStringList, adapters);
    QFETCH(bool, compatible);
    FakeDisplayAdapters fake;
    fake.adapterDescriptions = adapters;
    DisplayAdapters::setCurrent(&fake);
    compatibleGraphicsMode = false;
    QCOMPARE(isCompatibleGraphicsChip(), compatible);
    QCOMPARE(compatibleGraphicsMode, compatible);
    DisplayAdapters::setCurrent(nullptr);
}

void TestStartup::messageBoxMinimumWidth()
{
    KZMessageBox box(QMessageBox::Warning, QString(), QStringLiteral("OK"), QMessageBox::Ok, nullptr,
                     Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QLabel* textLabel = nullptr;
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() == box.text())
            textLabel = label;
        else
            QVERIFY(label->styleSheet().isEmpty());
    }
    QVERIFY(textLabel);
    QVERIFY(textLabel->width() >= KZMessageBox::kMinimumTextWidth);
}

void TestStartup::spinnerAdvances()
{
    QProgressIndicator spinner;
    spinner.startAnimation();
    QVERIFY(spinner.isAnimated());
    QTRY_VERIFY_WITH_TIMEOUT(spinner.currentAngle() == 30, 2000);
    spinner.stopAnimation();
    QVERIFY(!spinner.isAnimated());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
