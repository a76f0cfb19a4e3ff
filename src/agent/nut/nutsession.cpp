/*
 * Turns one client's request, already split into words, into the text to send back. answer() picks
 * a handler by the first word, and handlers that name a plant look it up through plantOf(). The
 * name and password stay in the session and user() checks them whenever a right is needed, so both
 * must be sent before LOGIN, PRIMARY, FSD or INSTCMD can succeed. Reads come from the shared
 * NutPlants; LOGIN and FSD write to it. Nothing here touches the socket: closing and TLS are
 * requested through Answer::then, and log lines are passed on in Answer::note.
 */
#include "agent/nut/nutsession.h"

#include "agent/nut/nutlineparser.h"

#include <utility>

namespace {

const char kNetworkVersion[] = "1.3";

QByteArray upper(const QByteArray &word)
{
    return word.toUpper();
}

QByteArray line(const QByteArray &text)
{
    return text + '\n';
}

// BEGIN LIST <query>, the items, END LIST <query>: a client can tell its lists apart.
QByteArray listOf(const QByteArray &query, const QByteArray &items)
{
    // The items must each end with their own line feed. With no items END follows BEGIN directly,
    // which is how an empty list is told from an error.
    return "BEGIN LIST " + query + '\n' + items + "END LIST " + query + '\n';
}

NutSession::Answer reply(const QByteArray &text)
{
    NutSession::Answer answer;
    answer.text = text;
    return answer;
}

NutSession::Answer failure(const char *name)
{
    return reply(NutSession::error(name));
}

// The comparison is exact, so a caller that wants to accept any letter case lowers the name first.
bool isCommand(const QByteArray &name)
{
    for (const QByteArray &command : NutVariableMap::commands()) {
        if (command == name)
            return true;
    }
    return false;
}

}  // namespace

NutSession::NutSession(NutPlants *plants, const NutUsers *users, Peer peer, CommandSender sender)
    : m_plants(plants), m_users(users), m_peer(std::move(peer)), m_sender(std::move(sender))
{
}

// A login ends here and nowhere else in the session, whether the client said LOGOUT or just
// vanished. The plant list must therefore outlive the session.
NutSession::~NutSession()
{
    if (!m_loggedInTo.isEmpty())
        m_plants->removeClient(m_loggedInTo, m_peer.address);
}

QByteArray NutSession::error(const char *name)
{
    return QByteArray("ERR ") + name + '\n';
}

NutSession::Answer NutSession::answer(const QList<QByteArray> &words)
{
    // An empty list of words would make first() below invalid.
    if (words.isEmpty())
        return failure("UNKNOWN-COMMAND");
    // Keywords are matched in any letter case; ups names are looked up exactly as sent.
    const QByteArray command = upper(words.first());
    if (command == "GET")
        return get(words);
    if (command == "LIST")
        return list(words);
    // Commands without arguments test their length here, so "VER x" falls through to
    // UNKNOWN-COMMAND. Those with arguments count them in their handlers and answer
    // INVALID-ARGUMENT.
    if (command == "VER" && words.size() == 1)
        return reply(line("Network UPS Tools upsd compatible server of zarionctl agent " ZARION_VERSION));
    if ((command == "NETVER" || command == "PROTVER") && words.size() == 1)
        return reply(line(kNetworkVersion));
    if (command == "HELP" && words.size() == 1)
        return reply(line("Commands: HELP VER NETVER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS "
                          "PRIMARY MASTER FSD"));
    if (command == "USERNAME")
        return username(words);
    if (command == "PASSWORD")
        return password(words);
    if (command == "LOGIN")
        return login(words);
    if (command == "PRIMARY" || command == "MASTER")
        return primary(words);
    if (command == "FSD")
        return forcedShutdown(words);
    if (command == "INSTCMD")
        return instantCommand(words);
    if (command == "SET")
        return setVariable(words);
    if (command == "STARTTLS" && words.size() == 1)
        return startTls();
    if (command == "LOGOUT" && words.size() == 1) {
        Answer goodbye = reply(line("OK Goodbye"));
        // The session cannot close at once, as the goodbye has yet to be sent; the connection does
        // so when told by this value.
        goodbye.then = Answer::Then::Close;
        return goodbye;
    }
    return failure("UNKNOWN-COMMAND");
}

// An unknown plant is reported before a stale one. needsData is set by requests that depend on
// current readings; the others work on a stale plant too. *error is written only when null is
// returned, and holds the complete answer line.
const NutPlants::Plant *NutSession::plantOf(const QByteArray &name, bool needsData, QByteArray *error) const
{
    const NutPlants::Plant *plant = m_plants->find(name);
    if (!plant) {
        *error = NutSession::error("UNKNOWN-UPS");
        return nullptr;
    }
    if (needsData && !plant->isCurrent()) {
        *error = NutSession::error("DATA-STALE");
        return nullptr;
    }
    return plant;
}

NutSession::Answer NutSession::get(const QList<QByteArray> &words) const
{
    const QByteArray what = words.size() > 1 ? upper(words.at(1)) : QByteArray();
    const bool withVariable = what == "VAR" || what == "TYPE" || what == "DESC" || what == "CMDDESC";
    const bool withUpsOnly = what == "UPSDESC" || what == "NUMLOGINS";
    // Fixes the shape of the request, so that at(2) and at(3) below exist: "GET VAR name
    // ups.status" has four words, "GET NUMLOGINS name" three. The name of the query itself is
    // checked by the same condition.
    if (!(withVariable && words.size() == 4) && !(withUpsOnly && words.size() == 3))
        return failure("INVALID-ARGUMENT");
    QByteArray problem;
    // Descriptions and the number of logins do not come from the readings' freshness, so they are
    // answered for a stale plant as well.
    const NutPlants::Plant *plant = plantOf(words.at(2), what == "VAR" || what == "TYPE", &problem);
    if (!plant)
        return reply(problem);
    const QByteArray &ups = plant->name;
    if (what == "UPSDESC")
        return reply(line("UPSDESC " + ups + ' ' + NutLineParser::quoted(plant->description())));
    if (what == "NUMLOGINS")
        return reply(line("NUMLOGINS " + ups + ' ' + QByteArray::number(plant->clients.size())));
    if (what == "CMDDESC") {
        // An empty description marks a command that is not known, and the client's word is
        // repeated only past this test.
        const QByteArray description = NutVariableMap::commandDescriptionOf(words.at(3));
        if (description.isEmpty())
            return failure("CMD-NOT-SUPPORTED");
        return reply(line("CMDDESC " + ups + ' ' + words.at(3) + ' ' + NutLineParser::quoted(description)));
    }
    if (what == "DESC") {
        // Only a name the server knows is said back: the client's own bytes could break the line.
        const QByteArray description = NutVariableMap::descriptionOf(words.at(3));
        // Refused only when the name has neither a description nor a variable on this plant; a
        // variable without a description is answered as "Unavailable".
        if (description.isEmpty() && !plant->variable(words.at(3)))
            return failure("VAR-NOT-SUPPORTED");
        return reply(line("DESC " + ups + ' ' + words.at(3) + ' '
                          + NutLineParser::quoted(description.isEmpty() ? QByteArrayLiteral("Unavailable") : description)));
    }
    return reply(getVariable(*plant, words));
}

QByteArray NutSession::getVariable(const NutPlants::Plant &plant, const QList<QByteArray> &words) const
{
    const NutVariable *variable = plant.variable(words.at(3));
    if (!variable)
        return error("VAR-NOT-SUPPORTED");
    // The length given for a string is at least 64 and grows with the value: 10 bytes give
    // STRING:64, 80 bytes STRING:80.
    if (upper(words.at(1)) == "TYPE")
        return line("TYPE " + plant.name + ' ' + variable->name + ' '
                    + (variable->numeric ? QByteArrayLiteral("NUMBER") : "STRING:" + QByteArray::number(qMax(64, variable->value.size()))));
    return line("VAR " + plant.name + ' ' + variable->name + ' ' + NutLineParser::quoted(variable->value));
}

NutSession::Answer NutSession::list(const QList<QByteArray> &words) const
{
    const QByteArray what = words.size() > 1 ? upper(words.at(1)) : QByteArray();
    if (what == "UPS" && words.size() == 2) {
        QByteArray items;
        // Stale plants are listed too. find() cannot return null here, since the names were just
        // taken from the same list and nothing changes it in between.
        for (const QByteArray &name : m_plants->names())
            items += "UPS " + name + ' ' + NutLineParser::quoted(m_plants->find(name)->description()) + '\n';
        return reply(listOf("UPS", items));
    }
    const bool withVariable = what == "ENUM" || what == "RANGE";
    const bool withUpsOnly = what == "VAR" || what == "RW" || what == "CMD" || what == "CLIENT";
    if (!(withVariable && words.size() == 4) && !(withUpsOnly && words.size() == 3))
        return failure("INVALID-ARGUMENT");
    QByteArray problem;
    // Commands and clients do not depend on the readings, so these two lists are given for a stale
    // plant; the rest answer DATA-STALE.
    const NutPlants::Plant *plant = plantOf(words.at(2), what != "CMD" && what != "CLIENT", &problem);
    if (!plant)
        return reply(problem);
    // Built from the upper-cased keyword, so "list var x" is answered with BEGIN LIST VAR x.
    const QByteArray query = what + ' ' + plant->name;
    // No variable can be set, so a known one has an empty list of values or ranges. LIST RW ends
    // up empty at the bottom for the same reason.
    if (withVariable) {
        if (!plant->variable(words.at(3)))
            return failure("VAR-NOT-SUPPORTED");
        return reply(listOf(query + ' ' + words.at(3), QByteArray()));
    }
    if (what == "VAR")
        return reply(listOf(query, listVariables(*plant)));
    if (what == "CMD")
        return reply(listOf(query, listCommands(*plant)));
    if (what == "CLIENT")
        return reply(listOf(query, listClients(*plant)));
    return reply(listOf(query, QByteArray()));
}

QByteArray NutSession::listVariables(const NutPlants::Plant &plant) const
{
    QByteArray items;
    for (const NutVariable &v : plant.variables)
        items += "VAR " + plant.name + ' ' + v.name + ' ' + NutLineParser::quoted(v.value) + '\n';
    return items;
}

QByteArray NutSession::listCommands(const NutPlants::Plant &plant) const
{
    QByteArray items;
    for (const QByteArray &command : NutVariableMap::commands())
        items += "CMD " + plant.name + ' ' + command + '\n';
    return items;
}

QByteArray NutSession::listClients(const NutPlants::Plant &plant) const
{
    QByteArray items;
    for (const QByteArray &address : plant.clients)
        items += "CLIENT " + plant.name + ' ' + address + '\n';
    return items;
}

// The name is stored without being looked up, so OK does not mean that such a user exists; that
// shows at the first command needing a right.
NutSession::Answer NutSession::username(const QList<QByteArray> &words)
{
    if (words.size() != 2)
        return failure("INVALID-ARGUMENT");
    if (!m_username.isEmpty())
        return failure("ALREADY-SET-USERNAME");
    // An empty m_username means "not given yet" throughout the session, so an empty name cannot be
    // accepted.
    if (words.at(1).isEmpty())
        return failure("INVALID-USERNAME");
    m_username = QString::fromUtf8(words.at(1));
    return reply(line("OK"));
}

NutSession::Answer NutSession::password(const QList<QByteArray> &words)
{
    if (words.size() != 2)
        return failure("INVALID-ARGUMENT");
    if (m_passwordSet)
        return failure("ALREADY-SET-PASSWORD");
    if (words.at(1).isEmpty())
        return failure("INVALID-PASSWORD");
    // Beyond this computer a password travels only inside TLS.
    if (!m_peer.loopback && !m_tlsActive)
        return failure("ACCESS-DENIED");
    // An attempt refused for want of TLS has stored nothing, so the client can send PASSWORD again
    // once TLS is on.
    m_password = words.at(1);
    m_passwordSet = true;
    return reply(line("OK"));
}

// Authenticates anew on each call instead of remembering a result. Null covers a missing name,
// password or user list as well as a failed check, and the callers answer ACCESS-DENIED to each of
// them.
const NutUsers::User *NutSession::user() const
{
    if (m_username.isEmpty() || !m_passwordSet || !m_users)
        return nullptr;
    return m_users->authenticate(m_username, m_password);
}

// The plant is looked up last, so a client without the right role is not told whether a ups of
// that name exists. One session holds one login at a time.
NutSession::Answer NutSession::login(const QList<QByteArray> &words)
{
    if (words.size() != 2)
        return failure("INVALID-ARGUMENT");
    if (!m_loggedInTo.isEmpty())
        return failure("ALREADY-LOGGED-IN");
    if (m_username.isEmpty())
        return failure("USERNAME-REQUIRED");
    if (!m_passwordSet)
        return failure("PASSWORD-REQUIRED");
    const NutUsers::User *who = user();
    // A user allowed only FSD or instant commands cannot log in and so does not count among the
    // plant's clients.
    if (!who || !(who->primary || who->secondary))
        return failure("ACCESS-DENIED");
    QByteArray problem;
    // Stale data does not hinder a login, so upsmon can register while the plant is out of reach.
    if (!plantOf(words.at(1), false, &problem))
        return reply(problem);
    // The destructor removes exactly this name and address, so both must be the ones passed to
    // addClient().
    m_loggedInTo = words.at(1);
    m_plants->addClient(m_loggedInTo, m_peer.address);
    return reply(line("OK"));
}

// Confirms the role and stores nothing: forcedShutdown() checks the user's rights by itself,
// whether or not this was asked before.
NutSession::Answer NutSession::primary(const QList<QByteArray> &words) const
{
    if (words.size() != 2)
        return failure("INVALID-ARGUMENT");
    const NutUsers::User *who = user();
    if (!who || !who->primary)
        return failure("ACCESS-DENIED");
    QByteArray problem;
    if (!plantOf(words.at(1), false, &problem))
        return reply(problem);
    // Both spellings share this handler, and each gets the confirmation in its own wording.
    return reply(line(upper(words.first()) == "MASTER" ? "OK MASTER-GRANTED" : "OK PRIMARY-GRANTED"));
}

NutSession::Answer NutSession::forcedShutdown(const QList<QByteArray> &words)
{
    if (words.size() != 2)
        return failure("INVALID-ARGUMENT");
    const NutUsers::User *who = user();
    if (!who || !(who->primary || who->forcedShutdown))
        return failure("ACCESS-DENIED");
    QByteArray problem;
    if (!plantOf(words.at(1), false, &problem))
        return reply(problem);
    // The plant's variables are mapped anew within this call, so other clients see the shutdown at
    // their next request.
    m_plants->setForcedShutdown(words.at(1));
    Answer answer = reply(line("OK FSD-SET"));
    answer.note = QStringLiteral("%1 с адреса %2 объявил принудительное выключение (FSD) по «%3»")
                      .arg(who->name, QString::fromLatin1(m_peer.address), QString::fromUtf8(words.at(1)));
    return answer;
}

// Checks run from the plant's name through the command and the user's right to the freshness of
// the data, and the first that fails is answered. A fourth word, the command's parameter, is
// accepted but not passed on.
NutSession::Answer NutSession::instantCommand(const QList<QByteArray> &words) const
{
    if (words.size() != 3 && words.size() != 4)
        return failure("INVALID-ARGUMENT");
    QByteArray problem;
    if (!plantOf(words.at(1), false, &problem))
        return reply(problem);
    const QByteArray command = words.at(2).toLower();
    if (!isCommand(command))
        return failure("CMD-NOT-SUPPORTED");
    const NutUsers::User *who = user();
    if (!who || !(who->allCommands || who->commands.contains(command)))
        return failure("ACCESS-DENIED");
    // Asked a second time, now for current data: a user without the right gets ACCESS-DENIED even
    // when the plant is stale.
    if (!plantOf(words.at(1), true, &problem))
        return reply(problem);
    // Whatever is not the start is sent as a stop, so a command added to
    // NutVariableMap::commands() needs a case of its own here.
    const PlantCommand plantCommand = command == "test.battery.start" ? PlantCommand::StartTest : PlantCommand::StopTest;
    // A missing sender and a refused command look the same to the client, and neither leaves a
    // note.
    if (!m_sender || !m_sender(words.at(1), plantCommand))
        return failure("INSTCMD-FAILED");
    Answer answer = reply(line("OK"));
    answer.note = QStringLiteral("%1 с адреса %2: команда %3 для «%4»")
                      .arg(who->name, QString::fromLatin1(m_peer.address), QString::fromLatin1(command),
                           QString::fromUtf8(words.at(1)));
    return answer;
}

// Each path ends in an error, so no user is asked for: a known variable is READONLY, and an
// unknown one is told apart from it.
NutSession::Answer NutSession::setVariable(const QList<QByteArray> &words) const
{
    if (words.size() != 5 || upper(words.at(1)) != "VAR")
        return failure("INVALID-ARGUMENT");
    QByteArray problem;
    const NutPlants::Plant *plant = plantOf(words.at(2), false, &problem);
    if (!plant)
        return reply(problem);
    return failure(plant->variable(words.at(3)) ? "READONLY" : "VAR-NOT-SUPPORTED");
}

NutSession::Answer NutSession::startTls()
{
    if (m_tlsActive)
        return failure("ALREADY-SSL-MODE");
    if (!m_peer.tlsOffered)
        return failure("FEATURE-NOT-CONFIGURED");
    // m_tlsActive is not changed here: this answer still has to leave unencrypted, and the
    // connection starts the handshake after it.
    Answer answer = reply(line("OK STARTTLS"));
    answer.then = Answer::Then::StartTls;
    return answer;
}
