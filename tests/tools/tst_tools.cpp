#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The folder the tools are built into: each tool under tools/ has a folder there.
QString builtTools()
{
    return QFileInfo(QStringLiteral(KZ_VIEWER_PATH)).absolutePath() + QStringLiteral("/tools");
}

// The program built from the tool folder `name`: the one executable file in
// its build folder; empty when there is none or more than one.
QString toolProgram(const QString& name)
{
    const QFileInfoList files = QDir(builtTools() + QLatin1Char('/') + name)
                                    .entryInfoList(QDir::Files | QDir::Executable);
    QStringList programs;
    for (const QFileInfo& file : files) {
        if (file.suffix() != QLatin1String("a") && file.suffix() != QLatin1String("so"))
            programs << file.absoluteFilePath();
    }
    return programs.size() == 1 ? programs.constFirst() : QString();
}

} // namespace

class TestTools : public QObject
{
    Q_OBJECT

private slots:
    void answersHelp_data();
    void answersHelp();
};

// Every tool under tools/ (found there, so that a new one is held to it too),
// and each of camfile's commands.
void TestTools::answersHelp_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    const QStringList names = QDir(QStringLiteral(KZ_SOURCE_DIR "/tools"))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QVERIFY(!names.isEmpty());
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name << QStringList{QStringLiteral("--help")};
    for (const char* command : {"avi", "dat", "mp4"}) {
        QTest::newRow(qPrintable(QStringLiteral("camfile %1").arg(QLatin1String(command))))
            << QStringLiteral("camfile")
            << QStringList{QLatin1String(command), QStringLiteral("--help")};
    }
}

// --help prints how to use the tool and ends with success, writing nothing.
void TestTools::answersHelp()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    const QString program = toolProgram(tool);
    QVERIFY2(!program.isEmpty(), qPrintable(QStringLiteral("no program built for tools/") + tool));
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QProcess process;
    process.setWorkingDirectory(scratch.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    QVERIFY(process.waitForStarted());
    QVERIFY2(process.waitForFinished(60000), qPrintable(program));
    const QByteArray out = process.readAllStandardOutput() + process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, out.constData());
    QVERIFY2(out.contains("sage:"), out.constData());
    QVERIFY2(!out.contains("Unknown option"), out.constData());
    QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(TestTools)
#include "tst_tools.moc"
