/*
 * Tests the settings object in two ways. In-process slots share the one AppSettings singleton and
 * its config.ini, and QtTest runs them in declaration order, so firstStartWritesDefaults must come
 * first while the file is still missing. Later slots build on values earlier ones left, such as
 * batchNumber reset to "3". The repair and debugFile rows instead start the settings probe as a
 * child process in a fresh work directory per row, prepared beforehand, then read its printed
 * lines and the config.ini it leaves. generalTexts parses raw ini text so that comparisons see
 * exactly the text written after "=".
 */
#include "core/appsettings.h"

#include "tests/support/goldenfile.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

namespace
{

using TextMap = QMap<QString, QString>;

// The keys of the general section exactly as the file holds them.
QMap<QString, QString> generalTexts(const QByteArray &contents)
{
    // Splits on '\n' and remembers the last header line verbatim. For example
    // "[General]\nbatchNumber=3\n" gives {batchNumber: "3"}, and "a=b=c" maps a to "b=c" because
    // only the first '=' splits.
    QMap<QString, QString> map;
    QString group;
    const QList<QByteArray> lines = contents.split('\n');
    for (const QByteArray &line : lines) {
        // A header line becomes the current group as a whole, so only a line reading exactly
        // "[General]" selects the section.
        if (line.startsWith('[')) {
            group = QString::fromUtf8(line);
            continue;
        }
        const int eq = line.indexOf('=');
        // eq > 0 drops lines with no '=' (indexOf gives -1) and lines starting with '='. Lines
        // before any header have an empty group and are dropped too.
        if (eq > 0 && group == QLatin1String("[General]"))
            map.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return map;
}

// The keys of the general section exactly as the file on disk holds them.
QMap<QString, QString> fileTexts(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty map, so later value() lookups yield empty
    // strings and the comparisons fail on the values.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return generalTexts(file.readAll());
}

// The config.ini of a first start, as the program writes it.
const char *const kDefaultsFile = "core/config-defaults.ini";

// A fresh config.ini, key by key, as the text that stands after "=" in the file.
QMap<QString, QString> defaultMap()
{
    // The golden file is parsed by the same function, so default texts compare one-for-one with
    // what the probe leaves on disk.
    return generalTexts(GoldenFile::read(QLatin1String(kDefaultsFile)));
}

// output stays empty when the probe failed, which repair checks before comparing anything.
struct ProbeRun {
    QString workPath;
    QString output;
};

// Runs the settings probe in a work directory of its own, prepared by `prepare`.
ProbeRun runProbe(const std::function<void(const QString &workPath)> &prepare)
{
    // The static counter gives each call its own root (probe1, probe2, …), so no row sees files
    // left by an earlier row.
    static int counter = 0;
    const QString root = QDir(TestEnvironment::isolate()).filePath(QStringLiteral("probe%1").arg(++counter));
    ProbeRun run;
    run.workPath = TestEnvironment::workPathUnder(root);
    QDir().mkpath(run.workPath);
    // prepare runs before the child starts, so whatever it writes is on disk when the probe builds
    // its settings object.
    prepare(run.workPath);

    QProcess process;
    process.setProcessEnvironment(TestEnvironment::childEnvironment(root));
    process.start(QStringLiteral(ZORVIK_SETTINGS_PROBE), QStringList());
    // A timeout, a crash or a non-zero exit leaves output empty and logs the child's standard
    // error instead.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "settings probe failed:" << process.readAllStandardError();
        return run;
    }
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

// Writes a config.ini holding exactly `texts`.
void writeConfig(const QString &workPath, const QMap<QString, QString> &texts)
{
    // Keys without a group land in QSettings' General section. sync() puts them on disk before the
    // child process is started.
    QSettings settings(workPath + QStringLiteral("config.ini"), QSettings::IniFormat);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
}

// The probe's output is searched for this text verbatim, so it must match the logged line
// character for character.
const char *const kRepairLine = "config.ini was created partically or damaged, recreation";

} // namespace

class TestAppSettings : public QObject
{
    Q_OBJECT

private slots:
    void firstStartWritesDefaults();
    void noDebugFile();
    void writeDefaultsReachesDisk();
    void repair_data();
    void repair();
    void debugFile_data();
    void debugFile();
    void readsWhileWriting();
    void intervalFallsBackToDefault_data();
    void intervalFallsBackToDefault();
    void workPathProbe();
};

// Must run before anything calls AppSettings::instance(), since it asserts config.ini does not
// exist yet and that the first instance() call creates it.
void TestAppSettings::firstStartWritesDefaults()
{
    const QString configPath = TestEnvironment::workPath() + QStringLiteral("config.ini");
    QVERIFY(!QFile::exists(configPath));

    AppSettings *settings = AppSettings::instance();
    QCOMPARE(settings->workPath(), TestEnvironment::workPath());

    // On disk at once, before any event is processed; all 52 keys and nothing else.
    QFile written(configPath);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray contents = written.readAll();
    const QMap<QString, QString> texts = generalTexts(contents);
    // Both sides go through generalTexts, so only the [General] keys and their texts are compared.
    QCOMPARE(texts, generalTexts(GoldenFile::expected(QLatin1String(kDefaultsFile), contents)));
    QCOMPARE(texts.size(), 52);
    QCOMPARE(AppSettings::defaults().size(), 52);

    // labelType and vendorShortName are not among the 52 defaults. They read back null, yet their
    // accessors still give 1 and an empty string.
    QVERIFY(settings->value(SettingsKeys::kLabelType).isNull());
    QVERIFY(settings->value(SettingsKeys::kVendorShortName).isNull());
    QCOMPARE(settings->labelType(), 1);
    QCOMPARE(settings->vendorShortName(), QString());
    QCOMPARE(settings->value(SettingsKeys::kServers).toStringList(), QStringList{"marking.ordel.ru"});
    QCOMPARE(settings->value(SettingsKeys::kPrinterDarkness).toDouble(), 30.0);
    QVERIFY(settings->logEnabled());
    QCOMPARE(settings->vendorId, 0);
    QCOMPARE(settings->markersPermitted, 0);
    QCOMPARE(settings->markersPrinted, 0);
}

void TestAppSettings::noDebugFile()
{
    AppSettings *settings = AppSettings::instance();
    QVERIFY(!settings->debugMode);
    QVERIFY(settings->printingEnabled());
    for (const SettingsKey &key : {SettingsKeys::kPrintingEnabled, SettingsKeys::kShowToolbar, SettingsKeys::kServers})
        QVERIFY2(settings->debugValue(key).isNull(), key.latin1());
}

void TestAppSettings::writeDefaultsReachesDisk()
{
    AppSettings *settings = AppSettings::instance();
    const QString configPath = settings->workPath() + QStringLiteral("config.ini");
    // Two keys that are defaults and two that are not, changed before the rewrite.
    settings->setValue(SettingsKeys::kPrinterDarkness, 12.5);
    settings->setValue(SettingsKeys::kBatchNumber, QStringLiteral("77"));
    settings->setLabelType(2);
    settings->setVendorShortName(QStringLiteral("Вектор"));

    // Resets only the default keys: darkness 12.5 goes back to "30" and batchNumber "77" back to
    // "3".
    settings->writeDefaults();
    QMap<QString, QString> texts = fileTexts(configPath);
    QCOMPARE(texts.value(QStringLiteral("printerDarkness")), QStringLiteral("30"));
    QCOMPARE(texts.value(QStringLiteral("batchNumber")), QStringLiteral("3"));
    // The two keys outside the defaults survive a rewrite with defaults.
    QCOMPARE(texts.value(QStringLiteral("labelType")), QStringLiteral("2"));
    QVERIFY(texts.contains(QStringLiteral("vendorShortName")));
    QCOMPARE(settings->labelType(), 2);
    QCOMPARE(settings->vendorShortName(), QStringLiteral("Вектор"));

    settings->repair();
    // 52 defaults plus labelType and vendorShortName make 54; repair neither adds nor drops a key
    // here.
    QCOMPARE(fileTexts(configPath).size(), 54);
}

void TestAppSettings::repair_data()
{
    // Keys deleted from the defaults before the probe starts.
    QTest::addColumn<QStringList>("removed"); // keys missing from the file
    // Added or overwritten after removal; dropped from the expectation when the file is recreated.
    QTest::addColumn<TextMap>("present");     // keys written with other values
    // Overrides applied on top of that expectation, for values the repair itself sets.
    QTest::addColumn<TextMap>("expected");    // keys that then differ from the defaults
    // Keys expected to stay missing, because the repair does not restore them.
    QTest::addColumn<QStringList>("absent");  // keys still missing afterwards
    QTest::addColumn<bool>("recreated");

    using Map = TextMap;
    // 52 − 4 + unknownKey = 49 keys makes the probe recreate the file. Darkness 12 and makeup
    // Петров revert to defaults, yet unknownKey is still there.
    QTest::newRow("49 keys: all defaults")
        << QStringList{"PingInterval", "batchSize", "lastSyncDate", "testMode"}
        << Map{{"printerDarkness", "12"}, {"makeup", "Петров"}, {"unknownKey", "kept"}} << Map{{"unknownKey", "kept"}}
        << QStringList{} << true;
    // 52 − 2 = 50 keys, so no recreation. printerDarkness comes back as "25", not the default
    // "30", and PingInterval stays missing.
    QTest::newRow("50 keys lacking printerDarkness")
        << QStringList{"printerDarkness", "PingInterval"} << Map{} << Map{{"printerDarkness", "25"}}
        << QStringList{"PingInterval"} << false;
    // Repairing shiftPositionX also sets shiftPositionY to "0", overriding the 5 that was written.
    QTest::newRow("lacking shiftPositionX") << QStringList{"shiftPositionX"} << Map{{"shiftPositionY", "5"}}
                                            << Map{{"shiftPositionY", "0"}} << QStringList{} << false;
    // A missing makeup sets both makeup and approved to "Фамилия", replacing Иванов.
    QTest::newRow("lacking makeup") << QStringList{"makeup"} << Map{{"approved", "Иванов"}}
                                    << Map{{"makeup", "Фамилия"}, {"approved", "Фамилия"}} << QStringList{} << false;
    // lastSyncDate returns with its default text while the hand-set PingInterval of 60 is kept.
    QTest::newRow("lacking lastSyncDate") << QStringList{"lastSyncDate"} << Map{{"PingInterval", "60"}}
                                          << Map{{"PingInterval", "60"}} << QStringList{} << false;
    // The other repaired keys, two at a time (50 keys are left, so no recreation).
    QTest::newRow("lacking batchNumberPrint, logoFile")
        << QStringList{"batchNumberPrint", "logoFile"} << Map{} << Map{} << QStringList{} << false;
    QTest::newRow("lacking isSpecifications, isOnline")
        << QStringList{"isSpecifications", "isOnline"} << Map{} << Map{} << QStringList{} << false;
    QTest::newRow("lacking testMode, speedPrinting")
        << QStringList{"testMode", "speedPrinting"} << Map{} << Map{} << QStringList{} << false;
    // These two come back with texts other than those in the defaults file.
    QTest::newRow("lacking destroy, manuf")
        << QStringList{"destroy", "manuf"} << Map{} << Map{{"destroy", "Фамилия"}, {"manuf", "Производитель"}}
        << QStringList{} << false;
    QTest::newRow("lacking historycolor, logEnabled")
        << QStringList{"historycolor", "logEnabled"} << Map{} << Map{} << QStringList{} << false;
}

void TestAppSettings::repair()
{
    QFETCH(QStringList, removed);
    QFETCH(TextMap, present);
    QFETCH(TextMap, expected);
    QFETCH(QStringList, absent);
    QFETCH(bool, recreated);

    // The file given to the probe: defaults minus removed, then present inserted over it.
    QMap<QString, QString> initial = defaultMap();
    for (const QString &key : removed)
        initial.remove(key);
    for (auto it = present.cbegin(); it != present.cend(); ++it)
        initial.insert(it.key(), it.value());

    const ProbeRun run = runProbe([&](const QString &workPath) { writeConfig(workPath, initial); });
    QVERIFY(!run.output.isEmpty());
    // The repair line appears exactly when the row expects the file to be recreated.
    QCOMPARE(run.output.contains(QLatin1String(kRepairLine)), recreated);
    // The repair line is logged while the settings object is being built: standard output only.
    QVERIFY(!QFile::exists(run.workPath + QStringLiteral("log.txt")));

    // Expected file: defaults, plus present unless recreated (recreation discards those values),
    // then expected on top, then absent removed.
    QMap<QString, QString> want = defaultMap();
    if (!recreated) {
        for (auto it = present.cbegin(); it != present.cend(); ++it)
            want.insert(it.key(), it.value());
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        want.insert(it.key(), it.value());
    for (const QString &key : absent)
        want.remove(key);

    QSettings result(run.workPath + QStringLiteral("config.ini"), QSettings::IniFormat);
    // Comparing counts catches keys the probe added beyond the expectation, which the per-key loop
    // alone would miss.
    QCOMPARE(result.allKeys().size(), want.size());
    for (auto it = want.cbegin(); it != want.cend(); ++it)
        QCOMPARE(result.value(it.key()).toString(), it.value());
}

void TestAppSettings::debugFile_data()
{
    QTest::addColumn<QByteArray>("debugIni"); // empty: no debug.ini
    QTest::addColumn<QStringList>("expected");

    // No debug.ini: debug mode off, printing on, and both debug values null.
    QTest::newRow("absent") << QByteArray()
                            << QStringList{"debugMode=0", "printingEnabled=1", "debugServers=<null>",
                                           "debugShowToolbar=<null>"};
    // printingEnabled=false turns printing off. The Servers text "a.example, b.example" comes back
    // as two entries, which the probe joins without the space.
    QTest::newRow("printing off, two servers")
        << QByteArray("[General]\nprintingEnabled=false\nServers=a.example, b.example\nShowToolbar=1\n")
        << QStringList{"debugMode=1", "printingEnabled=0", "debugServers=a.example,b.example", "debugShowToolbar=1"};
    // A debug.ini holding only a comment still switches debug mode on, while every debug value
    // stays null.
    QTest::newRow("present without keys")
        << QByteArray("; empty\n")
        << QStringList{"debugMode=1", "printingEnabled=1", "debugServers=<null>", "debugShowToolbar=<null>"};
}

void TestAppSettings::debugFile()
{
    QFETCH(QByteArray, debugIni);
    QFETCH(QStringList, expected);

    const ProbeRun run = runProbe([&](const QString &workPath) {
        // An empty debugIni stands for the "absent" row, so no file is written.
        if (debugIni.isEmpty())
            return;
        QFile file(workPath + QStringLiteral("debug.ini"));
        // A failing QVERIFY here returns only from the lambda, so runProbe still starts the child.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(debugIni);
    });
    for (const QString &line : expected)
        QVERIFY2(run.output.contains(line + QLatin1Char('\n')), qPrintable(run.output));
    // Never written by the program.
    if (!debugIni.isEmpty()) {
        QFile file(run.workPath + QStringLiteral("debug.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte against what was written before the run.
        QCOMPARE(file.readAll(), debugIni);
    }
}

// The print thread reads while the settings dialog writes.
void TestAppSettings::readsWhileWriting()
{
    AppSettings *settings = AppSettings::instance();
    constexpr int writes = 3000;
    std::atomic<bool> writerDone{false};
    // Counts batchNumber texts whose two halves differ, that is, values seen half written.
    std::atomic<int> torn{0};
    // Counts reads that saw an older write number after a newer one.
    std::atomic<int> backwards{0};
    std::atomic<int> reads{0};

    std::unique_ptr<QThread> writer(QThread::create([&] {
        for (int i = 1; i <= writes; ++i) {
            // The number is written twice as "i-i" so that a reader can tell whether a value is
            // whole.
            settings->setValue(SettingsKeys::kBatchNumber, QStringLiteral("%1-%1").arg(i));
            settings->setValue(SettingsKeys::kPingInterval, i);
            // Every 100th write also changes vendorShortName and syncs, so file writes overlap the
            // reads.
            if (i % 100 == 0) {
                settings->setVendorShortName(QStringLiteral("Вендор %1").arg(i));
                settings->sync();
            }
        }
        writerDone = true;
    }));
    std::unique_ptr<QThread> reader(QThread::create([&] {
        int last = 0;
        while (!writerDone) {
            const QString text = settings->value(SettingsKeys::kBatchNumber).toString();
            int seen = 0;
            // "3" is the batchNumber left by writeDefaultsReachesDisk before the writer starts; it
            // counts as write 0.
            if (text != QLatin1String("3")) {
                // For example "12-12" gives seen = 12, while "12-1" counts as torn.
                const QStringList halves = text.split(QLatin1Char('-'));
                if (halves.size() != 2 || halves.at(0) != halves.at(1))
                    ++torn;
                // With no '-', split still returns one element, so at(0) exists.
                seen = halves.at(0).toInt();
            }
            // last starts at 0, so numbers must never drop from one read to the next.
            if (seen < last)
                ++backwards;
            last = seen;
            // Other accessors run concurrently with the writes; their results are not checked.
            settings->labelType();
            settings->logEnabled();
            settings->printingEnabled();
            settings->vendorShortName();
            settings->value(SettingsKeys::kServers);
            ++reads;
        }
    }));
    // The reader starts first so it can see the pre-write value.
    reader->start();
    writer->start();
    // The main thread keeps processing events meanwhile: that is where the settings
    // library writes its deferred changes back.
    QTRY_VERIFY_WITH_TIMEOUT(writer->isFinished() && reader->isFinished(), 120000);

    QCOMPARE(torn.load(), 0);
    QCOMPARE(backwards.load(), 0);
    QVERIFY(reads > 0);
    // 3000 is a multiple of 100, so the last vendor name written is "Вендор 3000".
    QCOMPARE(settings->value(SettingsKeys::kBatchNumber).toString(), QStringLiteral("%1-%1").arg(writes));
    QCOMPARE(settings->vendorShortName(), QStringLiteral("Вендор %1").arg(writes));
    settings->sync();
    // After sync() the file holds the final write's text.
    QCOMPARE(fileTexts(settings->workPath() + QStringLiteral("config.ini")).value(QStringLiteral("batchNumber")),
             QStringLiteral("%1-%1").arg(writes));
}

void TestAppSettings::intervalFallsBackToDefault_data()
{
    QTest::addColumn<SettingsKey>("key");
    // An invalid QVariant here means setValue stands in for a missing key.
    QTest::addColumn<QVariant>("stored"); // invalid: the key is missing
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("logged");

    // Per the rows, the fallbacks are 10 s for recheck and ping and 30 s for save cache.
    QTest::newRow("recheck, set") << SettingsKeys::kServerSatusRecheckInterval << QVariant(25) << 25 << false;
    // Surrounding spaces are accepted: " 7 " reads as 7 without a log line.
    QTest::newRow("recheck, text of a number")
        << SettingsKeys::kServerSatusRecheckInterval << QVariant(" 7 ") << 7 << false;
    QTest::newRow("recheck, missing") << SettingsKeys::kServerSatusRecheckInterval << QVariant() << 10 << true;
    QTest::newRow("recheck, zero") << SettingsKeys::kServerSatusRecheckInterval << QVariant(0) << 10 << true;
    QTest::newRow("recheck, negative") << SettingsKeys::kServerSatusRecheckInterval << QVariant(-3) << 10 << true;
    QTest::newRow("ping, not a number") << SettingsKeys::kPingInterval << QVariant("often") << 10 << true;
    QTest::newRow("ping, empty") << SettingsKeys::kPingInterval << QVariant("") << 10 << true;
    // Not a whole number, so the fallback applies.
    QTest::newRow("ping, fraction") << SettingsKeys::kPingInterval << QVariant("0.5") << 10 << true;
    QTest::newRow("save cache, zero") << SettingsKeys::kSaveCacheInterval << QVariant("0") << 30 << true;
    QTest::newRow("save cache, set") << SettingsKeys::kSaveCacheInterval << QVariant(1) << 1 << false;
    // Every whole number of seconds whose milliseconds fit a timer's int is taken as it is;
    // past that bound the timer would look active and never fire.
    QTest::newRow("ping, a day") << SettingsKeys::kPingInterval << QVariant(86400) << 86400 << false;
    QTest::newRow("ping, a day and a second") << SettingsKeys::kPingInterval << QVariant(86401) << 86401 << false;
    QTest::newRow("save cache, two days") << SettingsKeys::kSaveCacheInterval << QVariant(172800) << 172800 << false;
    QTest::newRow("recheck, two days as text")
        << SettingsKeys::kServerSatusRecheckInterval << QVariant("172800") << 172800 << false;
    // 2147483 s × 1000 = 2147483000 ms, which fits under the int maximum of 2147483647.
    QTest::newRow("save cache, the largest a timer takes")
        << SettingsKeys::kSaveCacheInterval << QVariant(2147483) << 2147483 << false;
    // 2147484 × 1000 = 2147484000 ms exceeds the int maximum, so the fallback applies.
    QTest::newRow("save cache, overflows milliseconds")
        << SettingsKeys::kSaveCacheInterval << QVariant(2147484) << 30 << true;
    QTest::newRow("save cache, largest int")
        << SettingsKeys::kSaveCacheInterval << QVariant("2147483647") << 30 << true;
    QTest::newRow("recheck, overflows milliseconds")
        << SettingsKeys::kServerSatusRecheckInterval << QVariant(3000000) << 10 << true;
    QTest::newRow("recheck, beyond int") << SettingsKeys::kServerSatusRecheckInterval << QVariant("99999999999") << 10
                                         << true;
}

void TestAppSettings::intervalFallsBackToDefault()
{
    QFETCH(SettingsKey, key);
    QFETCH(QVariant, stored);
    QFETCH(int, seconds);
    QFETCH(bool, logged);

    AppSettings *settings = AppSettings::instance();
    // A good value first, so that the bad one counts as new.
    settings->setValue(key, 5);
    // Confirms the good value is read as given before it is replaced.
    QCOMPARE(settings->intervalSeconds(key), 5);
    settings->setValue(key, stored); // an invalid value reads back as a missing key

    int first = 0, second = 0;
    QStringList messages;
    {
        LogCapture log;
        first = settings->intervalSeconds(key);
        // Two reads but at most one log message: a bad value is reported once, not on every read.
        second = settings->intervalSeconds(key); // read again, as a timer does
        messages = log.messages();
    }

    QCOMPARE(first, seconds);
    QCOMPARE(second, seconds);
    QCOMPARE(messages.size(), logged ? 1 : 0);
    if (logged)
        QVERIFY2(messages.first().contains(key.name()), qPrintable(messages.first()));

    // What the timers make of it: the interval in milliseconds as given, and the timer fires.
    QTimer timer;
    // first × 1000 fits an int in every row, at most 2147483000.
    timer.start(first * 1000);
    QVERIFY(timer.isActive());
    QCOMPARE(qint64(timer.interval()), qint64(first) * 1000);
    QVERIFY(timer.remainingTime() > 0);
}

void TestAppSettings::workPathProbe()
{
    AppSettings *settings = AppSettings::instance();
    QString work = settings->workPath();
    // workPath() ends with a separator (config.ini is appended to it directly); chop removes it.
    work.chop(1);

    // A missing work directory is created with its parents.
    QVERIFY(QDir(work).removeRecursively());
    // Removes the parent as well, so the writability probe has to create parents.
    QVERIFY(QDir(work + QStringLiteral("/..")).removeRecursively());
    QVERIFY(settings->isWorkPathWritable());
    QVERIFY(QFileInfo(work).isDir());
    // The probe leaves no "test" file behind in the work directory.
    QVERIFY(!QFile::exists(settings->workPath() + QStringLiteral("test")));

    // A work path that cannot become a directory (root ignores permissions, so a regular
    // file stands in the way instead).
    QVERIFY(QDir(work).removeRecursively());
    {
        // A regular file at the work path stops it from becoming a directory.
        QFile blocker(work);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QVERIFY(!settings->isWorkPathWritable());
    QVERIFY(QFileInfo(work).isFile());

    QVERIFY(QFile::remove(work));
    // With the blocking file gone, the directory can be created again.
    QVERIFY(settings->isWorkPathWritable());
}

ZORVIK_TEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
