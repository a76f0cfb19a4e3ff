/*
 * Turns socket activity and timer ticks from the Qt event loop into turns of net-snmp's agent
 * library. start() sets the library's options, initialises it and calls watchSockets(), which
 * points notifiers and a one-shot timer at process(); process() runs one turn and asks again. In
 * such a turn net-snmp calls answerRequests(), which looks the asked number up in the caller's
 * value map through the pointer kept in Served. serve(), withdraw() and sendTrap() also end in
 * watchSockets(), because they may change what net-snmp waits for. start() has to come first:
 * until then serve() and sendTrap() return without effect.
 */
#include "agent/snmp/agentxsubagent.h"

#include "agent/logpriority.h"
#include "agent/snmp/snmpobjects.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSocketNotifier>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <cstring>

namespace {

// init_agent(), init_snmp() and snmp_shutdown() are given this same name; keep them in step.
const char kAppName[] = "zarion-agent";
// A line net-snmp repeats (the master still gone at each reconnect) is logged once a while.
constexpr qint64 kRepeatQuietMs = 10 * 60 * 1000;

// Copies number by number into net-snmp's own oid type, so that data() can go to calls that take
// an oid pointer. The result must be kept in a variable while that pointer is in use.
std::vector<oid> netsnmpOid(const SnmpOid &id)
{
    return std::vector<oid>(id.begin(), id.end());
}

// Syslog priorities grow as they get milder: LOG_ERR and the graver ones below it become Error,
// LOG_WARNING becomes Warning, and notices and information become Info.
LogPriority::Level levelOf(int priority)
{
    if (priority <= LOG_ERR)
        return LogPriority::Error;
    return priority == LOG_WARNING ? LogPriority::Warning : LogPriority::Info;
}

// net-snmp's logging callback. Its memory is one line and the time it was written. The time is not
// renewed by a line held back, so a message that keeps repeating comes out again after each quiet
// period.
int logLine(int, int, void *serverArgument, void *)
{
    static QByteArray last;
    static QElapsedTimer lastAt;
    const auto *message = static_cast<const snmp_log_message *>(serverArgument);
    // Priorities above LOG_INFO are debugging output and are dropped.
    if (!message || !message->msg || message->priority > LOG_INFO)
        return 0;
    const QByteArray text = QByteArray(message->msg).trimmed();
    if (text.isEmpty() || (text == last && lastAt.isValid() && lastAt.elapsed() < kRepeatQuietMs))
        return 0;
    last = text;
    lastAt.start();
    LogPriority::write(levelOf(message->priority), "zarionctl agent: snmp: " + text);
    return 0;
}

// Fills a request's varbind in place. net-snmp copies the bytes it is given, so value and the
// local vector need not outlive the call.
void setValue(netsnmp_variable_list *vb, const SnmpValue &value)
{
    switch (value.type) {
    case SnmpValue::Type::Integer: snmp_set_var_typed_integer(vb, ASN_INTEGER, long(value.number)); return;
    case SnmpValue::Type::Gauge: snmp_set_var_typed_integer(vb, ASN_GAUGE, long(value.number)); return;
    case SnmpValue::Type::Counter: snmp_set_var_typed_integer(vb, ASN_COUNTER, long(value.number)); return;
    case SnmpValue::Type::TimeTicks: snmp_set_var_typed_integer(vb, ASN_TIMETICKS, long(value.number)); return;
    case SnmpValue::Type::OctetString:
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, value.octets.constData(), size_t(value.octets.size()));
        return;
    case SnmpValue::Type::ObjectId: {
        const std::vector<oid> id = netsnmpOid(value.oid);
        // The length is in bytes, not in sub-identifiers.
        snmp_set_var_typed_value(vb, ASN_OBJECT_ID, id.data(), id.size() * sizeof(oid));
        return;
    }
    }
}

// sendTrap() deals with OctetString and ObjectId itself and comes here for the numeric types;
// ObjectId leaves the switch for the final return.
u_char asnType(SnmpValue::Type type)
{
    switch (type) {
    case SnmpValue::Type::Integer: return ASN_INTEGER;
    case SnmpValue::Type::Gauge: return ASN_GAUGE;
    case SnmpValue::Type::Counter: return ASN_COUNTER;
    case SnmpValue::Type::TimeTicks: return ASN_TIMETICKS;
    case SnmpValue::Type::OctetString: return ASN_OCTET_STR;
    case SnmpValue::Type::ObjectId: break;
    }
    return ASN_OBJECT_ID;
}

// True for the root itself as well as for what lies under it. The length is compared first, since
// std::equal would otherwise read past the end of a shorter id.
bool startsWith(const SnmpOid &id, const oid *root, size_t rootLength)
{
    return id.size() >= rootLength && std::equal(root, root + rootLength, id.begin());
}

// The subagent serves numbers only: no MIB file is read (nor missed in the log). net-snmp
// takes its module list from MIBS at start; the agent's own environment is left as it was.
void initWithoutMibFiles()
{
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so whether
    // it was set is remembered apart, to restore exactly that.
    const bool hadMibs = qEnvironmentVariableIsSet("MIBS");
    const QByteArray mibs = qgetenv("MIBS");
    qputenv("MIBS", QByteArray());
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_ERRORS, 0);
    init_snmp(kAppName);
    if (hadMibs)
        qputenv("MIBS", mibs);
    else
        qunsetenv("MIBS");
}

}  // namespace

// What one context has registered. The handlers hold the address of the values field, so it has to
// stay put: the object lives on the heap behind a shared_ptr, where a rehash of m_served cannot
// move it.
struct AgentxSubagent::Served
{
    // Replaced by serve() for a context already known; the handlers see the new map at their next
    // request without being registered again.
    const SnmpValues *values = nullptr;
    // One entry for each subtree net-snmp accepted; withdraw() reads the root, priority and range
    // back from it.
    std::vector<netsnmp_handler_registration *> registrations;
};

namespace {

// Reads only: GET and GETNEXT (GETBULK comes as GETNEXT) from the plant's values; a
// GETNEXT past the subtree is left to the master to ask the next one.
int answerRequests(netsnmp_mib_handler *handler, netsnmp_handler_registration *registration,
                   netsnmp_agent_request_info *info, netsnmp_request_info *requests)
{
    // myvoid is the address of Served::values, not the map itself, hence the two dereferences.
    const SnmpValues &values = **static_cast<const SnmpValues *const *>(handler->myvoid);
    for (netsnmp_request_info *request = requests; request; request = request->next) {
        // Marked as dealt with already, so its varbind is left alone.
        if (request->processed)
            continue;
        netsnmp_variable_list *vb = request->requestvb;
        const SnmpOid asked(vb->name, vb->name + vb->name_length);
        if (info->mode == MODE_GET) {
            const auto found = values.find(asked);
            // The same map stands behind the registrations of several subtrees, so a match must
            // also lie under the root this call is for.
            if (found == values.end() || !startsWith(asked, registration->rootoid, registration->rootoid_len))
                netsnmp_set_request_error(info, request, SNMP_NOSUCHINSTANCE);
            else
                setValue(vb, found->second);
        } else if (info->mode == MODE_GETNEXT) {
            // The first number strictly after the one asked, in the map's order. Asked for
            // 1.3.6.1.2.1.33.1.2.1, it finds 1.3.6.1.2.1.33.1.2.1.0 when that is served, because a
            // prefix sorts before its extensions.
            const auto next = values.upper_bound(asked);
            if (next != values.end() && startsWith(next->first, registration->rootoid, registration->rootoid_len)) {
                const std::vector<oid> id = netsnmpOid(next->first);
                // A GETNEXT reply carries the number that was found, so the varbind is renamed as
                // well as given a value.
                snmp_set_var_objid(vb, id.data(), id.size());
                setValue(vb, next->second);
            }
        } else {
            netsnmp_set_request_error(info, request, SNMP_ERR_NOTWRITABLE);
        }
    }
    // Errors were set on the single requests; the handler as a whole has succeeded.
    return SNMP_ERR_NOERROR;
}

}  // namespace

AgentxSubagent::AgentxSubagent(QObject *parent) : QObject(parent)
{
    // watchSockets() works out a new delay after each turn, so the timer must not repeat by
    // itself.
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &AgentxSubagent::process);
}

AgentxSubagent::~AgentxSubagent()
{
    stop();
}

bool AgentxSubagent::start(const QString &socket, QString *error)
{
    // A second start() succeeds without looking at its socket argument; changing the socket takes
    // a stop() first.
    if (m_started)
        return true;
    // Role 1 makes the library a subagent instead of a master. The role and the socket must be set
    // before init_agent() uses them.
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, socket.toLocal8Bit().constData());
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, kPingSeconds);
    // The event loop runs net-snmp's alarms; a SIGALRM would interrupt the link's thread.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    // Everything comes from the agent's options: no snmp.conf is read, no state file written.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    // Hooked up before the library is initialised, so that what it logs while starting reaches
    // logLine() too.
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, &logLine, nullptr);
    snmp_enable_calllog();
    if (init_agent(kAppName) != 0) {
        *error = QStringLiteral("SNMP: библиотека агента net-snmp не запустилась.");
        return false;
    }
    initWithoutMibFiles();
    // net-snmp reads its defaults during init: the reconnect pace is set again after it.
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, kPingSeconds);
    // Set before watchSockets(), which returns at once while it is false.
    m_started = true;
    watchSockets();
    return true;
}

void AgentxSubagent::stop()
{
    if (!m_started)
        return;
    // A copy of the keys, since withdraw() takes entries out of m_served during the loop.
    const QStringList contexts = m_served.keys();
    for (const QString &context : contexts)
        withdraw(context);
    // Comes after the withdrawals, because each of them calls watchSockets() and may start the
    // timer or add notifiers again.
    m_timeout.stop();
    // The notifiers go before snmp_shutdown() closes their sockets, so that none is left watching
    // a closed descriptor.
    qDeleteAll(m_notifiers);
    m_notifiers.clear();
    snmp_shutdown(kAppName);
    m_started = false;
}

void AgentxSubagent::serve(const QString &context, const SnmpValues *values)
{
    // A call before start() is not remembered; the caller has to serve the context again once
    // started.
    if (!m_started)
        return;
    const auto known = m_served.constFind(context);
    if (known != m_served.constEnd()) {
        (*known)->values = values;
        return;
    }
    auto served = std::make_shared<Served>();
    served->values = values;
    const QByteArray contextName = context.toUtf8();
    for (const SnmpOid &subtree : SnmpObjects::servedSubtrees()) {
        const std::vector<oid> root = netsnmpOid(subtree);
        netsnmp_handler_registration *registration = netsnmp_create_handler_registration(
            "zarionPlant", &answerRequests, root.data(), root.size(), HANDLER_CAN_RONLY);
        registration->handler->myvoid = &served->values;
        // net-snmp releases the name with free() along with the registration, so it needs a
        // malloc'ed copy of its own.
        registration->contextName = strdup(contextName.constData());
        // A subtree that is refused is left out, and the others are still served.
        if (netsnmp_register_handler(registration) == MIB_REGISTERED_OK)
            served->registrations.push_back(registration);
    }
    m_served.insert(context, served);
    watchSockets();
}

void AgentxSubagent::withdraw(const QString &context)
{
    // Taken out of the hash but held here, so the values field the handlers point at outlives
    // their unregistering.
    const std::shared_ptr<Served> served = m_served.take(context);
    if (!served)
        return;
    // netsnmp_unregister_handler() frees the registration, context name and all, before it
    // is done comparing that name: the registry is handed a copy that outlives the call.
    const QByteArray contextName = context.toUtf8();
    for (netsnmp_handler_registration *registration : served->registrations) {
        // The root is copied because the registration that owns it is freed during the call; the
        // numeric arguments are passed by value.
        const std::vector<oid> root(registration->rootoid, registration->rootoid + registration->rootoid_len);
        unregister_mib_context(const_cast<oid *>(root.data()), root.size(), registration->priority,
                               registration->range_subid, registration->range_ubound, contextName.constData());
    }
    watchSockets();
}

void AgentxSubagent::sendTrap(const SnmpOid &trapOid, const Varbinds &varbinds)
{
    if (!m_started)
        return;
    netsnmp_variable_list *list = nullptr;
    const std::vector<oid> trapTypeName = netsnmpOid(SnmpObjects::scalar("snmpTrapOID"));
    const std::vector<oid> trap = netsnmpOid(trapOid);
    // snmpTrapOID.0 says which notification this is and goes ahead of the caller's varbinds. The
    // list takes copies, so the vectors may go out of scope.
    snmp_varlist_add_variable(&list, trapTypeName.data(), trapTypeName.size(), ASN_OBJECT_ID,
                              trap.data(), trap.size() * sizeof(oid));
    for (const auto &varbind : varbinds) {
        const std::vector<oid> name = netsnmpOid(varbind.first);
        const SnmpValue &value = varbind.second;
        if (value.type == SnmpValue::Type::OctetString) {
            snmp_varlist_add_variable(&list, name.data(), name.size(), ASN_OCTET_STR, value.octets.constData(),
                                      size_t(value.octets.size()));
        } else if (value.type == SnmpValue::Type::ObjectId) {
            const std::vector<oid> id = netsnmpOid(value.oid);
            snmp_varlist_add_variable(&list, name.data(), name.size(), ASN_OBJECT_ID, id.data(), id.size() * sizeof(oid));
        } else {
            // net-snmp reads integer values from a long, so both the variable and the size passed
            // must be those of a long.
            const long number = long(value.number);
            snmp_varlist_add_variable(&list, name.data(), name.size(), asnType(value.type), &number, sizeof(number));
        }
    }
    send_v2trap(list);
    // send_v2trap() does not take the list over; it is freed here.
    snmp_free_varbind(list);
    watchSockets();
}

qint64 AgentxSubagent::uptimeTicks() const
{
    return qint64(netsnmp_get_agent_uptime());
}

void AgentxSubagent::process()
{
    if (!m_started)
        return;
    // The 0 means do not block: what is ready is read, due alarms are run, and control returns to
    // the event loop.
    agent_check_and_process(0);
    watchSockets();
}

// Asks net-snmp which sockets it reads and when it next wants to run, after each turn.
void AgentxSubagent::watchSockets()
{
    if (!m_started)
        return;
    int fdCount = 0;
    // Going in, 1 says we set no time limit of our own; net-snmp clears it when it has an alarm
    // pending and puts the wait into timeout.
    int block = 1;
    struct timeval timeout = {};
    netsnmp_large_fd_set fds;
    // This kind of set can grow, so descriptors from FD_SETSIZE upwards fit too; it may own heap
    // memory, hence the cleanup below.
    netsnmp_large_fd_set_init(&fds, FD_SETSIZE);
    snmp_select_info2(&fdCount, &fds, &timeout, &block);
    QSet<int> wanted;
    for (int fd = 0; fd < fdCount; ++fd) {
        if (NETSNMP_LARGE_FD_ISSET(fd, &fds))
            wanted.insert(fd);
    }
    netsnmp_large_fd_set_cleanup(&fds);
    for (auto it = m_notifiers.begin(); it != m_notifiers.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        // Disabled at once but deleted later: process() may be running from this very notifier's
        // signal, and deleting the sender there would pull it from under Qt.
        it.value()->setEnabled(false);
        it.value()->deleteLater();
        it = m_notifiers.erase(it);
    }
    for (const int fd : qAsConst(wanted)) {
        if (m_notifiers.contains(fd))
            continue;
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &AgentxSubagent::process);
        m_notifiers.insert(fd, notifier);
    }
    // No pending alarm means no timer. Otherwise the wait is rounded up to whole milliseconds: 2 s
    // and 500 µs give 2000 + (500 + 999) / 1000 = 2001. Rounded down, the timer would fire early
    // and could spin on waits of 0 ms.
    if (block)
        m_timeout.stop();
    else
        m_timeout.start(int(timeout.tv_sec * 1000 + (timeout.tv_usec + 999) / 1000));
}
