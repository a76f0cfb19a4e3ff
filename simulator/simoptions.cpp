/*
 * Turns the command line into a SimOptions, or ends the process: help and version print to
 * standard output and exit with 0, a refused value prints one message to standard error and exits
 * with 2. parse declares the options, lets Qt split the arguments, then reads each value through a
 * range check. The helpers exit through fail instead of returning errors, so a caller receives
 * only options that passed every check. The order of the reads matters, since the block count
 * bounds or supplies later values.
 */
#include "simoptions.h"

#include "consolecommands.h"
#include "controllerpeer.h"
#include "linethrottle.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// At about 70 bytes a reading this allows a document of roughly 140 MB.
constexpr double kMaxArchiveReadings = 2000000;

// Does not return, and the code after each call relies on that: the checks have no else branch and
// go straight on to use the value.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "virma-sim: %s (see --help)\n", message.toLocal8Bit().constData());
    std::exit(2);
}

// Reads an option by name and accepts both bounds. An option that was not given yields its default
// string, which goes through the same check, so a default must lie within the range passed here.
// Options declared without a default have to be tested with isSet before they are read this way.
double number(const QCommandLineParser &parser, const QString &name, double low, double high)
{
    bool ok = false;
    const double value = parser.value(name).toDouble(&ok);
    if (!ok || value < low || value > high)
        fail(QStringLiteral("--%1 wants a number from %2 to %3").arg(name).arg(low).arg(high));
    return value;
}

// A stress archive replaces the seeded tests; the document must stay within what
// one answer can carry, about 70 bytes a block reading.
void readArchiveOptions(const QCommandLineParser &parser, const QCommandLineOption &tests,
                        const QCommandLineOption &points, const QCommandLineOption &blocks, SimOptions &options)
{
    // isSet is true only for an option actually given, so the default of --tests does not collide
    // with --archive-tests.
    if (parser.isSet(tests) && parser.isSet(QStringLiteral("tests")))
        fail(QStringLiteral("--tests and --archive-tests exclude each other"));
    // Read before the early return below, so a bad --archive-points is refused even when no stress
    // archive is asked for.
    options.archivePoints = static_cast<int>(number(parser, points.names().first(), 1, 1000));
    // Without --archive-blocks the archive follows the plant's own block count, so --blocks must
    // have been read into options.plant by now.
    options.archiveBlocks = parser.isSet(blocks) ? static_cast<int>(number(parser, blocks.names().first(), 0, 255))
                                                 : options.plant.blocks;
    // archiveTests then keeps the value SimOptions gave it. PlantStation seeds ordinary tests when
    // that value is negative.
    if (!parser.isSet(tests))
        return;
    options.archiveTests = static_cast<int>(number(parser, tests.names().first(), 0, 100));
    // Each option is within its own range here, but the product can still be too large: 100 tests
    // x 1000 points x 20 blocks is exactly 2000000 and passes, while 21 blocks make 2100000 and
    // are refused. Zero blocks count as one, so an archive without block readings is still
    // measured by its points.
    const double readings = double(options.archiveTests) * options.archivePoints * std::max(1, options.archiveBlocks);
    if (readings > kMaxArchiveReadings)
        fail(QStringLiteral("--archive-tests x --archive-points x --archive-blocks must stay within %1 readings")
                 .arg(kMaxArchiveReadings));
}

// The controller keeps its serial number as an unsigned 32-bit value and hands it out in
// decimal: only plain digits within that range stand for a number it could hold.
quint32 serialNumber(const QString &value)
{
    // The pattern keeps out signs, exponents and hexadecimal forms. Ten digits always fit into 64
    // bits, so the conversion cannot overflow, and the comparison below does the narrowing:
    // 4294967295 passes, 4294967296 does not. When the pattern fails, ok stays false and the value
    // is refused.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    bool ok = false;
    const qulonglong number = digits.match(value).hasMatch() ? value.toULongLong(&ok) : 0;
    if (!ok || number > std::numeric_limits<quint32>::max())
        fail(QStringLiteral("--serial wants a whole number from 0 to %1, as the controller holds it")
                 .arg(std::numeric_limits<quint32>::max()));
    return static_cast<quint32>(number);
}

// N:MV_PER_DAY, N one of the plant's blocks.
void readDriftBlock(const QString &value, PlantParameters &plant)
{
    // "3:-20" gives block 3 and -20 mV a day. With a missing or an extra colon the number of parts
    // is not two, both flags stay false and the value is refused. Blocks count from 1 and are
    // checked against plant.blocks, which must therefore be set before this call.
    const QStringList parts = value.split(QLatin1Char(':'));
    bool blockOk = false, rateOk = false;
    const int block = parts.size() == 2 ? parts.at(0).toInt(&blockOk) : 0;
    const double rate = parts.size() == 2 ? parts.at(1).toDouble(&rateOk) : 0;
    if (!blockOk || !rateOk || block < 1 || block > plant.blocks || rate < -1000 || rate > 1000)
        fail(QStringLiteral("--drift-block wants N:MV_PER_DAY, N from 1 to %1, MV_PER_DAY from -1000 to 1000")
                 .arg(plant.blocks));
    plant.driftBlock = block;
    plant.driftMvPerDay = rate;
}

// Builds the text that Qt prints between the usage line and the option list. Empty strings become
// blank lines when the list is joined.
QString description()
{
    QStringList lines{
        QStringLiteral("Имитатор контроллера заряда-разряда батареи ВИРМА-В на псевдотерминале."),
        QString(),
        QStringLiteral("Без --port открывает псевдотерминал, печатает первой строкой стандартного"),
        QStringLiteral("вывода путь его стороны для программы (/dev/pts/N), публикует его для списка"),
        QStringLiteral("портов программы под именем \"virma-sim-PID\" и работает до SIGINT или SIGTERM."),
        QStringLiteral("Каждый обслуженный запрос - одна строка в стандартном потоке ошибок."),
        QString(),
        QStringLiteral("Документ настроек, записанный командой 3, хранится до конца работы и выдаётся"),
        QStringLiteral("командой 2; команда 13 ставит часы и часовой пояс."),
        QString(),
        QStringLiteral("Команды управления - по одной в строке на стандартном вводе; на каждую имитатор"),
        QStringLiteral("отвечает в стандартный вывод строками сведений и затем \"ok\" или \"error: ...\"."),
    };
    // The console commands describe themselves, so a command added to helpLines shows up in --help
    // without a change here.
    for (const QString &line : ConsoleCommands::helpLines())
        lines << QStringLiteral("  ") + line;
    lines << QString()
          << QStringLiteral("--fault принимает слова команды fault через дефис, например")
          << QStringLiteral("  --fault silence  --fault crc-once  --fault crc-always  --fault error-101")
          << QStringLiteral("  --fault trickle-50  --fault badxml-cmd-4  --fault vanish  --fault drop-once")
          << QString()
          << QStringLiteral("Нагрузочный архив, чтобы проверить программу под нагрузкой, например самый")
          << QStringLiteral("большой, какой держит контроллер: --archive-tests 20 --archive-points 255")
          << QStringLiteral("--archive-blocks 36 (около 15 МБ XML). Каждый такой тест длится 4 часа")
          << QStringLiteral("времени установки, по одному в день.")
          << QString()
          << QStringLiteral("Батарея для оценки: --tests 8 --test-interval 90 --fade 3 --weak-block 2")
          << QStringLiteral("--load 10 --end-voltage 40.8 --test-duration 43200 даёт тесты раз в квартал")
          << QStringLiteral("десятичасовым током (каждый третий остановлен оператором), ёмкость падает на 3 %")
          << QStringLiteral("с каждым, блок 2 слабый; новые тесты продолжают падение. Без --test-duration")
          << QStringLiteral("десятичасовой разряд обрывается через 5 ч «Таймаутом» и оценки не даёт.")
          << QStringLiteral("С --peukert 1.12 --capacity-temperature 0.6 ёмкость зависит от тока и температуры,")
          << QStringLiteral("--failure-load задаёт нагрузку при пропадании сети, --ambient температуру вокруг.");
    lines << QString()
          << QStringLiteral("Образ прошивки (команда 7) записывается в журнал с размером и SHA-256;")
          << QStringLiteral("--firmware-delay задерживает ответ на него, --line-speed растягивает передачу.");
    return lines.join(QLatin1Char('\n'));
}

// Qt's layout of the options under Russian headings.
QString russianHelp(const QCommandLineParser &parser)
{
    // Works by replacing Qt's English wording in the finished text. A phrase that is not found is
    // left as it is, so a change in Qt's wording would bring the English heading back without an
    // error.
    QString text = parser.helpText();
    // Qt names the program as it was called; the help names it as it is known.
    text.replace(QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0),
                 QStringLiteral("Использование: ") + QCoreApplication::applicationName());
    text.replace(QStringLiteral("[options]"), QStringLiteral("[параметры]"));
    // The line breaks on both sides limit the match to the heading standing on a line of its own.
    text.replace(QStringLiteral("\nOptions:\n"), QStringLiteral("\nПараметры:\n"));
    return text;
}

} // namespace

// Declares everything first, then parses, answers help and version, and only then reads values.
// Each value is looked up by its option's first name, so renaming an option in its declaration is
// enough, except for --tests, which readArchiveOptions also names literally.
SimOptions SimOptions::parse(const QCoreApplication &application)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    // Qt's own help and version options speak English; these speak the operator's language.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
        QStringLiteral("Показать эту справку и выйти."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Показать версию и выйти."));
    parser.addOptions({help, version});
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("Работать на существующем последовательном устройстве или псевдотерминале."),
        QStringLiteral("ПУТЬ"));
    const QCommandLineOption noPublish(QStringLiteral("no-publish"),
        QStringLiteral("Не публиковать свой псевдотерминал для списка портов программы."));
    // A default stands twice, as here with 1: in the Russian text and as the string after the
    // value name. Only the string takes effect, so both must be changed together.
    const QCommandLineOption speed(QStringLiteral("speed"),
        QStringLiteral("Установка и часы идут в N раз быстрее реального времени (по умолчанию 1)."),
        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption blocks(QStringLiteral("blocks"),
        QStringLiteral("Блоков батареи, по одному показанию УПКБ на блок (по умолчанию 4)."), QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption tests(QStringLiteral("tests"),
        QStringLiteral("Тестов в архиве при запуске (по умолчанию 3)."), QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption testDuration(QStringLiteral("test-duration"),
        QStringLiteral("Разрядный тест дольше S секунд времени установки заканчивается с результатом \"Таймаут\" "
                       "(по умолчанию 18000)."),
        QStringLiteral("S"), QStringLiteral("18000"));
    const QCommandLineOption chargeDuration(QStringLiteral("charge-duration"),
        QStringLiteral("Заряд в тесте с зарядом, секунды времени установки (по умолчанию 60)."),
        QStringLiteral("S"), QStringLiteral("60"));
    const QCommandLineOption pointInterval(QStringLiteral("point-interval"),
        QStringLiteral("Шаг точек архива, секунды времени установки (по умолчанию 60)."), QStringLiteral("S"), QStringLiteral("60"));
    const QCommandLineOption endVoltage(QStringLiteral("end-voltage"),
        QStringLiteral("Напряжение батареи, на котором тест заканчивается (по умолчанию 45.6)."),
        QStringLiteral("V"), QStringLiteral("45.6"));
    const QCommandLineOption seed(QStringLiteral("seed"),
        QStringLiteral("Начальное число разброса блоков и шума установки (по умолчанию 1)."), QStringLiteral("N"), QStringLiteral("1"));
    // Has no default on purpose of the check in readArchiveOptions: whether the option was given
    // at all decides between a stress archive and seeded tests.
    const QCommandLineOption archiveTests(QStringLiteral("archive-tests"),
        QStringLiteral("Начать с нагрузочного архива из N тестов (не более 100) вместо --tests."), QStringLiteral("N"));
    const QCommandLineOption archivePoints(QStringLiteral("archive-points"),
        QStringLiteral("Точек в тесте нагрузочного архива, от 1 до 1000 (по умолчанию 255, предел контроллера)."),
        QStringLiteral("P"), QStringLiteral("255"));
    const QCommandLineOption archiveBlocks(QStringLiteral("archive-blocks"),
        QStringLiteral("Показаний блоков в точке нагрузочного теста, от 0 до 255 (по умолчанию как --blocks)."),
        QStringLiteral("B"));
    const QCommandLineOption fault(QStringLiteral("fault"),
        QStringLiteral("Включить неисправность при запуске (можно повторять), см. выше."), QStringLiteral("НЕИСПРАВНОСТЬ"));
    parser.addOptions({port, noPublish, speed, blocks, tests, testDuration, chargeDuration,
                       pointInterval, endVoltage, seed, archiveTests, archivePoints, archiveBlocks, fault});
    const QCommandLineOption firmwareDelay(QStringLiteral("firmware-delay"),
        QStringLiteral("Отвечать на образ прошивки через МС миллисекунд после приёма (по умолчанию 0)."),
        QStringLiteral("МС"), QStringLiteral("0"));
    // The minimum shown comes from the same constant as the check after parsing, so the help
    // cannot drift away from what is accepted.
    const QCommandLineOption lineSpeed(QStringLiteral("line-speed"),
        QStringLiteral("Линия пропускает не более БАЙТ/С байт в секунду в каждую сторону, не менее %1 "
                       "(по умолчанию 0: без ограничения).")
            .arg(LineThrottle::kSlowest), QStringLiteral("БАЙТ/С"), QStringLiteral("0"));
    const QCommandLineOption listen(QStringLiteral("listen"),
        QStringLiteral("Работать по TCP, как сервер последовательных портов: один клиент за раз на [АДРЕС:]ПОРТ "
                       "(АДРЕС числовой, по умолчанию 127.0.0.1; ПОРТ 0 - любой свободный). Первая строка "
                       "вывода тогда tcp://АДРЕС:ПОРТ."), QStringLiteral("[АДРЕС:]ПОРТ"));
    const QCommandLineOption plants(QStringLiteral("plants"),
        QStringLiteral("С --listen: изображать N установок в одном процессе, каждую на своём порту TCP "
                       "(ПОРТ, ПОРТ+1, …; при ПОРТ 0 - свободные) с заводскими номерами --serial, --serial+1, …; "
                       "первые N строк вывода тогда «tcp://АДРЕС:ПОРТ НОМЕР». Управляющий ввод относится к первой "
                       "(по умолчанию 1)."),
        QStringLiteral("N"), QStringLiteral("1"));
    parser.addOptions({firmwareDelay, lineSpeed, listen, plants});
    const QCommandLineOption fade(QStringLiteral("fade"),
        QStringLiteral("Батарея теряет P % номинальной ёмкости с каждым тестом, из архива и проведённым "
                       "(по умолчанию 0)."),
        QStringLiteral("P"), QStringLiteral("0"));
    const QCommandLineOption weakBlock(QStringLiteral("weak-block"),
        QStringLiteral("Блок N (от 1 до --blocks) держит меньше, его напряжение падает быстрее "
                       "(по умолчанию 0: такого нет)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption testInterval(QStringLiteral("test-interval"),
        QStringLiteral("Дней между тестами архива при запуске, от 1 до 366 (по умолчанию 1)."),
        QStringLiteral("ДНИ"), QStringLiteral("1"));
    const QCommandLineOption load(QStringLiteral("load"),
        QStringLiteral("Ток нагрузки в амперах в тесте и при пропадании сети (по умолчанию 20)."),
        QStringLiteral("А"), QStringLiteral("20"));
    const QCommandLineOption driftBlock(QStringLiteral("drift-block"),
        QStringLiteral("Напряжение блока N на подзаряде уходит от остальных на МВ милливольт за сутки установки "
                       "(отрицательное: вниз), например 3:-20."),
        QStringLiteral("N:МВ"));
    const QCommandLineOption serial(QStringLiteral("serial"),
        QStringLiteral("Заводской номер контроллера в его настройках (virmaSerialNum), от 0 до 4294967295 "
                       "(по умолчанию 20231107): у каждого имитатора установки свой."),
        QStringLiteral("N"), QStringLiteral("20231107"));
    parser.addOptions({fade, weakBlock, testInterval, load, driftBlock, serial});
    const QCommandLineOption failureLoad(QStringLiteral("failure-load"),
        QStringLiteral("Ток нагрузки в амперах при пропадании сети, если он не такой, как в тесте "
                       "(по умолчанию как --load)."),
        QStringLiteral("А"), QStringLiteral("0"));
    const QCommandLineOption peukert(QStringLiteral("peukert"),
        QStringLiteral("Показатель Пейкерта батареи, от 1 до 1.5: чем больше ток, тем меньше отдаваемая ёмкость "
                       "против десятичасового тока (по умолчанию 1: не зависит от тока)."),
        QStringLiteral("K"), QStringLiteral("1"));
    const QCommandLineOption capacityTemperature(QStringLiteral("capacity-temperature"),
        QStringLiteral("Ёмкость меняется на P % на каждый °C батареи выше или ниже 25 °C, от 0 до 2 "
                       "(по умолчанию 0; для свинцово-кислотных 0.6)."),
        QStringLiteral("P"), QStringLiteral("0"));
    const QCommandLineOption ambient(QStringLiteral("ambient"),
        QStringLiteral("Температура вокруг батареи, °C, от -20 до 50 (по умолчанию 23.5)."),
        QStringLiteral("C"), QStringLiteral("23.5"));
    parser.addOptions({failureLoad, peukert, capacityTemperature, ambient});
    // parse only reports an error, whereas Qt's process would print its own message and exit. This
    // way an unknown option ends like any other bad value, through fail with code 2.
    if (!parser.parse(application.arguments()))
        fail(parser.errorText());
    // Answered before any value is read, so --help works beside an out-of-range value such as
    // --blocks 999. An unknown option has already failed above. With both --help and --version,
    // help wins.
    if (parser.isSet(help)) {
        std::fputs(russianHelp(parser).toUtf8().constData(), stdout);
        std::exit(0);
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        std::exit(0);
    }
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    SimOptions options;
    options.port = parser.value(port);
    options.listen = parser.value(listen);
    if (parser.isSet(port) && parser.isSet(listen))
        fail(QStringLiteral("--port and --listen exclude each other"));
    // The count alone cannot tell an explicit --plants 1 from the default of 1. The help text
    // promises a different first output line when the option is given, so the fact is kept
    // separately.
    options.plantsAsked = parser.isSet(plants);
    options.plants = static_cast<int>(number(parser, plants.names().first(), 1, 5000));
    if (options.plants > 1 && options.listen.isEmpty())
        fail(QStringLiteral("--plants wants --listen: many plants are served over TCP only"));
    options.publish = !parser.isSet(noPublish);
    options.speed = number(parser, speed.names().first(), 0.01, 100000);
    options.seedTests = static_cast<int>(number(parser, tests.names().first(), 0, 20));
    // Must stay ahead of --weak-block, --drift-block and the archive options, which use this count
    // as their limit or their default.
    options.plant.blocks = static_cast<int>(number(parser, blocks.names().first(), 1, 64));
    options.plant.maxTestSeconds = static_cast<int>(number(parser, testDuration.names().first(), 1, 1e7));
    options.plant.chargeSeconds = static_cast<int>(number(parser, chargeDuration.names().first(), 0, 1e6));
    options.plant.pointIntervalSeconds = static_cast<int>(number(parser, pointInterval.names().first(), 1, 86400));
    options.plant.testEndVoltage = number(parser, endVoltage.names().first(), 30, 60);
    // The bound is written as a double because it exceeds the range of int. A double holds every
    // 32-bit integer exactly, so the largest seed survives the conversion.
    options.plant.seed = static_cast<quint32>(number(parser, seed.names().first(), 0, 4294967295.0));
    options.plant.serialNumber = serialNumber(parser.value(serial));
    // PlantStation adds the plant's index to the serial number, so the last plant gets serial +
    // plants - 1. The sum is taken in 64 bits because 32 would wrap round and hide the overrun:
    // 4294967290 with 6 plants ends exactly at 4294967295 and passes, with 7 it is refused.
    if (quint64(options.plant.serialNumber) + quint64(options.plants) - 1 > 4294967295ULL)
        fail(QStringLiteral("--serial %1 with --plants %2 runs past 4294967295, the largest number the controller holds")
                 .arg(options.plant.serialNumber).arg(options.plants));
    // Given in percent, kept as a fraction: --fade 3 becomes 0.03.
    options.plant.fadePerTest = number(parser, fade.names().first(), 0, 20) / 100.0;
    // Zero has to stay within the range, as it is the default and means that no block is weak.
    options.plant.weakBlock = static_cast<int>(number(parser, weakBlock.names().first(), 0, options.plant.blocks));
    // Has no default string; without the option the plant keeps the drift values it was
    // constructed with.
    if (parser.isSet(driftBlock))
        readDriftBlock(parser.value(driftBlock), options.plant);
    options.seedIntervalDays = static_cast<int>(number(parser, testInterval.names().first(), 1, 366));
    options.plant.loadCurrent = number(parser, load.names().first(), 1, 1000);
    // The default 0 is handed on as it is. According to the help text it stands for the same
    // current as --load, which is why the range begins at 0 here and at 1 there.
    options.plant.failureLoadCurrent = number(parser, failureLoad.names().first(), 0, 1000);
    options.plant.peukertExponent = number(parser, peukert.names().first(), 1, 1.5);
    // Percent per degree becomes a fraction per degree: 0.6 is stored as 0.006.
    options.plant.capacityPerDegree = number(parser, capacityTemperature.names().first(), 0, 2) / 100.0;
    options.plant.ambientTemperature = number(parser, ambient.names().first(), -20, 50);
    readArchiveOptions(parser, archiveTests, archivePoints, archiveBlocks, options);
    // Each word list is taken by value because replace changes it in place. "crc-once" becomes
    // "crc once" and "trickle-50" becomes "trickle 50", the form the console's fault command
    // takes. Repeated options keep their order, and the words themselves are not checked here.
    for (QString words : parser.values(fault))
        options.faults << words.replace(QLatin1Char('-'), QLatin1Char(' ')).replace(QLatin1Char('='), QLatin1Char(' '));
    // The upper limit belongs to the peer that carries out the delay, so the two cannot disagree.
    options.firmwareDelayMs = static_cast<int>(number(parser, firmwareDelay.names().first(), 0,
                                                      ControllerPeer::kLongestFirmwareDelayMs));
    options.lineBytesPerSecond = static_cast<int>(number(parser, lineSpeed.names().first(), 0, LineThrottle::kFastest));
    // The range check above has to admit 0, which means no limit, so the gap between 0 and the
    // slowest speed is closed separately.
    if (options.lineBytesPerSecond > 0 && options.lineBytesPerSecond < LineThrottle::kSlowest)
        fail(QStringLiteral("--line-speed wants 0 or at least %1").arg(LineThrottle::kSlowest));
    return options;
}
