// The layering check of the test command (scripts/lib/check-layers): on a small
// tree of its own, every kind of include it must let pass or report, then on the
// project's own tree.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Upper bound in milliseconds on one run of the check script. A run that exceeds it gives back a
// default Result.
constexpr int kRunMs = 60000;

// Bottom first: mid builds on low, high on mid, side on low only; mid may reach
// up to one header of high.
const char* const kTable = R"(# a comment line
low
mid    low
high   mid
side   low

mid > high/Wired.h
)";

// The outcome of one script run. The defaults (exit code -1, empty output) stand for a run that
// timed out or crashed, so such a run never passes as a clean check.
struct Result {
    int exitCode = -1;
    QString output;
};

Result runCheck(const QString& root)
{
    QProcess check;
    // Merged channels put reports written to stderr into the same output the tests compare, so a
    // report on either stream makes an expected empty output fail.
    check.setProcessChannelMode(QProcess::MergedChannels);
    // KZ_SOURCE_DIR is a string literal joined to the script path at compile time. The script gets
    // the tree root as its only argument.
    check.start(QStringLiteral("bash"),
                {QStringLiteral(KZ_SOURCE_DIR "/scripts/lib/check-layers"), root});
    // A timeout or an abnormal exit returns the default Result instead of a partial one.
    if (!check.waitForFinished(kRunMs) || check.exitStatus() != QProcess::NormalExit)
        return {};
    return {check.exitCode(), QString::fromUtf8(check.readAll())};
}

bool writeFile(const QString& path, const QByteArray& text)
{
    // Creates missing parent folders before the open, for example "low/sub" for "low/sub/Extra.h".
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Succeeds only when the whole text was written; a short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class TestLayers : public QObject
{
    Q_OBJECT

private slots:
    void includes_data();
    void includes();
    void projectTree();
};

// Each row names a file to add to the fixture tree, the one include directive written into it, and
// whether the check must let it pass. The edge "mid > high/Wired.h" opens that single header to
// mid only, so high/Other.h from mid and high/Wired.h from low must be reported.
void TestLayers::includes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("directive");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("own layer") << "mid/Extra.cpp" << QByteArray("#include \"mid/Mid.h\"") << true;
    QTest::newRow("layer below") << "high/Extra.cpp" << QByteArray("#include \"mid/Mid.h\"") << true;
    QTest::newRow("two layers below") << "high/Extra.cpp" << QByteArray("#include \"low/Base.h\"")
                                      << true;
    QTest::newRow("beside the file") << "mid/Extra.cpp" << QByteArray("#include \"Mid.h\"") << true;
    QTest::newRow("library header") << "low/Extra.cpp" << QByteArray("#include <QtCore/QString>")
                                    << true;
    QTest::newRow("edge header") << "mid/Extra.cpp" << QByteArray("#include \"high/Wired.h\"")
                                 << true;

    QTest::newRow("upward") << "low/Extra.cpp" << QByteArray("#include \"mid/Mid.h\"") << false;
    QTest::newRow("upward from a header") << "low/sub/Extra.h"
                                          << QByteArray("#include \"high/High.h\"") << false;
    // A layer path in angle brackets is still reported from low. The library header row shows
    // angle brackets themselves are allowed.
    QTest::newRow("angle brackets") << "low/Extra.cpp" << QByteArray("#include <mid/Mid.h>")
                                    << false;
    // Spaces before and after the '#' must not hide the directive from the check.
    QTest::newRow("spaced directive") << "low/Extra.cpp" << QByteArray("  #  include \"mid/Mid.h\"")
                                      << false;
    QTest::newRow("sideways") << "side/Extra.cpp" << QByteArray("#include \"mid/Mid.h\"") << false;
    QTest::newRow("sideways from above") << "mid/Extra.cpp" << QByteArray("#include \"side/Side.h\"")
                                         << false;
    QTest::newRow("other header of the edge") << "mid/Extra.cpp"
                                              << QByteArray("#include \"high/Other.h\"") << false;
    QTest::newRow("edge of another layer") << "low/Extra.cpp"
                                           << QByteArray("#include \"high/Wired.h\"") << false;
    // tests is not a layer in kTable, so a header there is reported even though no layer rule
    // names it.
    QTest::newRow("folder outside the layers") << "mid/Extra.cpp"
                                               << QByteArray("#include \"tests/support/X.h\"")
                                               << false;
}

// Each row builds a fresh tree. It first proves the tree passes unchanged, so any report
// afterwards can only come from the added file.
void TestLayers::includes()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, directive);
    QFETCH(bool, accepted);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    // A tree that keeps its layers, then one file with the include under test on
    // its third line.
    const QList<QPair<QString, QByteArray>> files = {
        {"layers.txt", kTable},
        {"low/Base.h", "#pragma once\n"},
        {"mid/Mid.h", "#pragma once\n#include \"low/Base.h\"\n"},
        {"mid/Mid.cpp", "#include \"mid/Mid.h\"\n#include \"Mid.h\"\n#include \"high/Wired.h\"\n"},
        {"high/High.h", "#pragma once\n#include \"mid/Mid.h\"\n"},
        {"high/Wired.h", "#pragma once\n"},
        {"high/Other.h", "#pragma once\n"},
        {"high/High.cpp", "#include \"high/High.h\"\n#include \"low/Base.h\"\n"},
        {"side/Side.h", "#pragma once\n#include \"low/Base.h\"\n"},
    };
    for (const auto& [path, text] : files)
        QVERIFY2(writeFile(root + '/' + path, text), qPrintable(path));

    const Result clean = runCheck(root);
    QCOMPARE(clean.output, QString());
    QCOMPARE(clean.exitCode, 0);

    // The directive lands on the third line, after a comment and a blank line. The ":3: " prefix
    // checked below relies on this.
    QVERIFY(writeFile(root + '/' + file, "// extra\n\n" + directive + "\nint extra;\n"));
    const Result result = runCheck(root);
    if (accepted) {
        QCOMPARE(result.output, QString());
        QCOMPARE(result.exitCode, 0);
    } else {
        // One report, naming the file, its line and the header.
        const QString header = QString::fromLatin1(directive).section(QRegularExpression("[\"<>]"), 1, 1);
        QCOMPARE(result.exitCode, 1);
        // Exactly one newline means exactly one report line.
        QCOMPARE(result.output.count('\n'), 1);
        QVERIFY2(result.output.startsWith(file + ":3: ") && result.output.contains(header),
                 qPrintable(result.output));
    }
}

// Runs the check on the project's own source tree. On failure, the message shows the script's
// reports.
void TestLayers::projectTree()
{
    const Result result = runCheck(QStringLiteral(KZ_SOURCE_DIR));
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    QCOMPARE(result.output, QString());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
