/*
 * Runs snmpd and snmptrapd from a temporary folder and reads them back through the command-line
 * tools. start() writes both configurations, launches the trap receiver before the master, and
 * returns once the master answers a request. walk(), get() and walkCommunity() share run(), which
 * turns the tools' output into a map, while traps() and trapsOf() parse the receiver's log file.
 * The folder, both ports and the receiver outlast kill(), so a further start() brings the master
 * back at the same address.
 */
#include "helpers/snmpmaster.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>

#include <csignal>

// Binding to port 0 lets the system choose; the socket closes on return, which frees the number
// for the daemon that is to bind it.
quint16 freeLoopbackUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

namespace {

// Counts UTF-8 bytes, not characters, so a partly written file also gives false.
bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) == text.toUtf8().size();
}

}  // namespace

SnmpMaster::SnmpMaster() = default;

// Ends both daemons while their folder still exists: m_dir is declared before the processes and is
// therefore destroyed after them.
SnmpMaster::~SnmpMaster()
{
    for (QProcess *process : {&m_snmpd, &m_trapd}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

QString SnmpMaster::agentxSocket() const
{
    return m_dir.filePath(QStringLiteral("agentx"));
}

// Holds the output of every start so far, since snmpd's log is appended to; empty when there is no
// log yet.
QString SnmpMaster::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("snmpd.log")));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Neither the tools nor the daemons read the system's snmp.conf or keep their state outside the folder.
QProcessEnvironment SnmpMaster::toolEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SNMPCONFPATH"), m_dir.path());
    environment.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), m_dir.filePath(QStringLiteral("persist")));
    environment.insert(QStringLiteral("MIBS"), QString());
    return environment;
}

bool SnmpMaster::start(const QMap<QString, QString> &communityContexts, int timeoutMs)
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("persist"))) {
        m_error = QStringLiteral("no folder");
        return false;
    }
    // Chosen once, so that a master started again after kill() is found at the same port.
    if (m_port == 0)
        m_port = freeLoopbackUdpPort();
    // Has to come before the configuration is built: it sets m_trapPort, which goes into the
    // trap2sink line.
    if (m_trapd.state() == QProcess::NotRunning && !startTrapReceiver())
        return false;
    // The user's contexts are matched by prefix, so one access line can cover many, while the
    // community lines below match their single context exactly. The passphrase serves both
    // authentication and encryption, as walk() and get() expect.
    QString config = QStringLiteral(
                         "agentaddress udp:127.0.0.1:%1\nmaster agentx\nagentXSocket %2\n"
                         "createUser %3 SHA \"%4\" AES \"%4\"\ngroup usmgroup usm %3\nview all included .1\n"
                         "access usmgroup \"\" usm auth prefix all none none\ntrap2sink 127.0.0.1:%5 public\n")
                         .arg(m_port)
                         .arg(agentxSocket(), QLatin1String(kUser), QLatin1String(kPassphrase))
                         .arg(m_trapPort);
    for (auto it = communityContexts.constBegin(); it != communityContexts.constEnd(); ++it)
        config += QStringLiteral("com2sec -Cn %2 sec_%1 127.0.0.1 %1\ngroup group_%1 v2c sec_%1\n"
                                 "access group_%1 %2 v2c noauth exact all none none\n")
                      .arg(it.key(), it.value());
    const QString configPath = m_dir.filePath(QStringLiteral("snmpd.conf"));
    if (!writeFile(configPath, config)) {
        m_error = QStringLiteral("cannot write snmpd.conf");
        return false;
    }
    // A killed snmpd leaves its socket file behind, and the wait below takes that file as one sign
    // of readiness.
    QFile::remove(agentxSocket());
    m_snmpd.setProcessEnvironment(toolEnvironment());
    m_snmpd.setProcessChannelMode(QProcess::MergedChannels);
    m_snmpd.setStandardOutputFile(m_dir.filePath(QStringLiteral("snmpd.log")), QIODevice::Append);
    // With -f the daemon stays in the foreground, so m_snmpd is the daemon itself and kill()
    // reaches it; -C keeps the default configuration files out.
    m_snmpd.start(QStringLiteral("/usr/sbin/snmpd"),
                  // No SMUX: its fixed port would be fought over by parallel tests.
                  {QStringLiteral("-f"), QStringLiteral("-Lo"), QStringLiteral("-C"), QStringLiteral("-I"),
                   QStringLiteral("-smux"), QStringLiteral("-c"), configPath});
    if (!m_snmpd.waitForStarted(timeoutMs)) {
        m_error = m_snmpd.errorString();
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    // A started process is not yet a ready one: the AgentX socket must exist and a read of
    // sysUpTime must succeed. The read is tried only once the socket is there. It can block for
    // several seconds, so a failing start may take longer than timeoutMs.
    while (!QFileInfo(agentxSocket()).exists() || get(QString(), {QStringLiteral("1.3.6.1.2.1.1.3.0")}).isEmpty()) {
        if (deadline.hasExpired() || m_snmpd.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("snmpd did not come up: ") + log();
            return false;
        }
        // Turning the event loop also lets QProcess notice that snmpd has exited, which ends the
        // loop early.
        QTest::qWait(100);
    }
    return true;
}

// Takes a new port at each call and leaves it in m_trapPort for start().
bool SnmpMaster::startTrapReceiver()
{
    m_trapPort = freeLoopbackUdpPort();
    const QString configPath = m_dir.filePath(QStringLiteral("snmptrapd.conf"));
    // Without this line snmptrapd drops notifications from communities it has no rule for.
    if (!writeFile(configPath, QStringLiteral("disableAuthorization yes\n"))) {
        m_error = QStringLiteral("cannot write snmptrapd.conf");
        return false;
    }
    m_trapd.setProcessEnvironment(toolEnvironment());
    // The notifications go to traps.log through -Lf, so nothing is needed from the output
    // channels.
    m_trapd.setStandardOutputFile(QProcess::nullDevice());
    m_trapd.setStandardErrorFile(QProcess::nullDevice());
    m_trapd.start(QStringLiteral("/usr/sbin/snmptrapd"),
                  {QStringLiteral("-f"), QStringLiteral("-Lf"), m_dir.filePath(QStringLiteral("traps.log")),
                   QStringLiteral("-C"), QStringLiteral("-c"), configPath, QStringLiteral("-On"),
                   QStringLiteral("udp:127.0.0.1:%1").arg(m_trapPort)});
    if (!m_trapd.waitForStarted(10000)) {
        m_error = m_trapd.errorString();
        return false;
    }
    return true;
}

void SnmpMaster::kill()
{
    m_snmpd.kill();
    m_snmpd.waitForFinished(10000);
}

// Blocks until the tool ends and parses its standard output; a tool that cannot start or runs past
// 30 seconds gives an empty map.
QMap<QString, QString> SnmpMaster::run(const QString &tool, const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    // Numeric OIDs, values without their types, enumerations and time ticks as numbers.
    process.start(tool, QStringList{QStringLiteral("-OnQet"), QStringLiteral("-t"), QStringLiteral("3"),
                                    QStringLiteral("-r"), QStringLiteral("1")}
                            + arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    QMap<QString, QString> values;
    QString last;
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const int equals = line.indexOf(QStringLiteral(" = "));
        if (line.startsWith(QLatin1Char('.')) && equals > 0) {
            // ".1.3.6.1.2.1.1.3.0 = 540" is stored as "1.3.6.1.2.1.1.3.0" with the value "540".
            last = line.left(equals).mid(1);
            const QString value = line.mid(equals + 3).trimmed();
            // These texts stand in for a missing object or the end of the tree, so the OID is left
            // out of the map and a caller sees no entry.
            if (!value.startsWith(QLatin1String("No Such")) && !value.startsWith(QLatin1String("No more")))
                values.insert(last, value);
        } else if (!last.isEmpty() && values.contains(last) && !line.isEmpty()) {
            // A long or multi-line value runs on over further lines without an OID; they are
            // joined to the last value with a blank.
            values[last] += QLatin1Char(' ') + line.trimmed();
        }
    }
    return values;
}

// The user, protocols and passphrase must match the createUser line that start() writes.
QMap<QString, QString> SnmpMaster::walk(const QString &context, const QString &oid) const
{
    return run(QStringLiteral("snmpwalk"),
               {QStringLiteral("-v3"), QStringLiteral("-l"), QStringLiteral("authPriv"), QStringLiteral("-u"),
                QLatin1String(kUser), QStringLiteral("-a"), QStringLiteral("SHA"), QStringLiteral("-A"),
                QLatin1String(kPassphrase), QStringLiteral("-x"), QStringLiteral("AES"), QStringLiteral("-X"),
                QLatin1String(kPassphrase), QStringLiteral("-n"), context,
                QStringLiteral("udp:127.0.0.1:%1").arg(m_port), oid});
}

QMap<QString, QString> SnmpMaster::get(const QString &context, const QStringList &oids) const
{
    return run(QStringLiteral("snmpget"),
               QStringList{QStringLiteral("-v3"), QStringLiteral("-l"), QStringLiteral("authPriv"),
                           QStringLiteral("-u"), QLatin1String(kUser), QStringLiteral("-a"), QStringLiteral("SHA"),
                           QStringLiteral("-A"), QLatin1String(kPassphrase), QStringLiteral("-x"),
                           QStringLiteral("AES"), QStringLiteral("-X"), QLatin1String(kPassphrase),
                           QStringLiteral("-n"), context, QStringLiteral("udp:127.0.0.1:%1").arg(m_port)}
                   + oids);
}

// No context is passed, as snmpd derives it from the community; one that was not given to start()
// gets no answer and so an empty map.
QMap<QString, QString> SnmpMaster::walkCommunity(const QString &community, const QString &oid) const
{
    return run(QStringLiteral("snmpwalk"), {QStringLiteral("-v2c"), QStringLiteral("-c"), community,
                                            QStringLiteral("udp:127.0.0.1:%1").arg(m_port), oid});
}

// Reads the whole log anew at each call, so a test can poll it. Lines ahead of the first header,
// such as the daemon's start message, are skipped, and the header line itself is not kept.
QStringList SnmpMaster::traps() const
{
    QFile file(m_dir.filePath(QStringLiteral("traps.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Each notification begins with a line of its date and sender; its varbinds follow.
    static const QRegularExpression header(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    QStringList entries;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (header.match(line).hasMatch())
            entries << QString();
        else if (!entries.isEmpty())
            entries.last() += QLatin1Char(' ') + QString(line).replace(QLatin1Char('\t'), QLatin1Char(' ')).trimmed();
    }
    // The closing blank lets trapsOf() find its marker even when the trap OID is the last varbind.
    for (QString &entry : entries)
        entry = entry.trimmed() + QLatin1Char(' ');
    return entries;
}

QStringList SnmpMaster::trapsOf(const QString &trapOid) const
{
    // Looks for the value of snmpTrapOID.0. The blank at the end keeps an OID ending in ".1" from
    // matching one that ends in ".10".
    const QString marker = QStringLiteral(".1.3.6.1.6.3.1.1.4.1.0 = OID: .%1 ").arg(trapOid);
    QStringList found;
    for (const QString &entry : traps()) {
        if (entry.contains(marker))
            found << entry;
    }
    return found;
}
