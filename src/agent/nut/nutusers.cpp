/*
 * Builds the list of NUT users from a text of [NAME] sections and checks passwords against it.
 * read() loads the file through PasswordFile and hands the text to parse(), which goes line by
 * line and lets readSetting() fill the section opened last. The list in NutUsers is replaced after
 * the whole text has been accepted, so one bad line, or one user without a password, leaves the
 * former list in force. authenticate() answers from that list.
 */
#include "agent/nut/nutusers.h"

#include "agent/nut/nutlineparser.h"
#include "documents/passwordfile.h"

#include <QList>

namespace {

constexpr qint64 kLargestFile = 256 * 1024;

// The words after the key, "=" between them or not, as upsd.users has both.
QList<QByteArray> valuesOf(QList<QByteArray> words)
{
    // removeFirst() needs a word to remove: parse() refuses an empty list before readSetting()
    // gets here.
    words.removeFirst();
    if (!words.isEmpty() && words.first() == "=")
        words.removeFirst();
    return words;
}

// Constant in time for passwords of one length, so that the answer's delay tells nothing of the bytes.
bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    // XOR leaves a bit wherever two bytes differ and OR keeps it, so the loop runs to the end
    // wherever the first difference lies.
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

// Applies one line to the user. Flags are raised and commands added, never taken back, so several
// lines of one key add up; a later password replaces the earlier one.
bool readSetting(const QList<QByteArray> &words, NutUsers::User *user, QString *reason)
{
    const QByteArray key = words.first().toLower();
    const QList<QByteArray> values = valuesOf(words);
    if (values.isEmpty()) {
        *reason = QStringLiteral("у «%1» нет значения").arg(QString::fromUtf8(key));
        return false;
    }
    if (key == "password") {
        // Words are joined by one blank each and keep their case, unlike the other values, which
        // are compared in lower case.
        user->password = values.join(' ');
        return true;
    }
    for (const QByteArray &value : values) {
        const QByteArray word = value.toLower();
        if (key == "upsmon" && (word == "primary" || word == "master"))
            user->primary = true;
        else if (key == "upsmon" && (word == "secondary" || word == "slave"))
            user->secondary = true;
        else if (key == "actions" && word == "fsd")
            user->forcedShutdown = true;
        else if (key == "actions" && word == "set")
            continue;
        else if (key == "instcmds" && word == "all")
            user->allCommands = true;
        else if (key == "instcmds")
            user->commands.insert(word);
        else {
            *reason = key == "upsmon" || key == "actions"
                          ? QStringLiteral("«%1 %2» не понято").arg(QString::fromUtf8(key), QString::fromUtf8(value))
                          : QStringLiteral("неизвестный ключ «%1»: бывают password, upsmon, actions и instcmds")
                                .arg(QString::fromUtf8(key));
            return false;
        }
    }
    return true;
}

}  // namespace

bool NutUsers::read(const QString &path, NutUsers *users, QStringList *warnings, QString *error)
{
    QByteArray text;
    return PasswordFile::readAll(path, kLargestFile, &text, warnings, error) && parse(text, path, users, error);
}

bool NutUsers::parse(const QByteArray &text, const QString &fileName, NutUsers *users, QString *error)
{
    QVector<User> found;
    const QList<QByteArray> lines = text.split('\n');
    int lineNumber = 0;
    auto fail = [&](const QString &reason) {
        *error = QStringLiteral("%1:%2: %3").arg(fileName).arg(lineNumber).arg(reason);
        return false;
    };
    for (const QByteArray &raw : lines) {
        ++lineNumber;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // "[monitor]" has 9 bytes: the 7 from position 1 are the name. Whether the last byte
            // cut off was a bracket is checked next.
            const QByteArray name = line.mid(1, line.size() - 2).trimmed();
            if (!line.endsWith(']') || name.isEmpty() || name.contains(' '))
                return fail(QStringLiteral("нужно [ИМЯ] пользователя"));
            for (const User &user : qAsConst(found)) {
                if (user.name == QString::fromUtf8(name))
                    return fail(QStringLiteral("пользователь «%1» уже описан").arg(user.name));
            }
            found.append(User());
            found.last().name = QString::fromUtf8(name);
            continue;
        }
        QList<QByteArray> words;
        if (!NutLineParser::split(line, &words) || words.isEmpty())
            return fail(QStringLiteral("строка не понята (кавычки или «\\»)"));
        // "key=value" without blanks is one word to the splitter.
        const int equals = words.first().indexOf('=');
        // "password=abc" becomes password, = and abc; "password=" gives no third word, and
        // readSetting() then reports the missing value.
        if (equals > 0) {
            const QByteArray first = words.takeFirst();
            words = QList<QByteArray>{first.left(equals), "="} + (first.size() > equals + 1 ? QList<QByteArray>{first.mid(equals + 1)} : QList<QByteArray>()) + words;
        }
        if (found.isEmpty())
            return fail(QStringLiteral("ключ вне раздела: перед ним нужен [ИМЯ] пользователя"));
        QString reason;
        if (!readSetting(words, &found.last(), &reason))
            return fail(reason);
    }
    // Checked after the last line, since a password may stand anywhere in its section.
    for (const User &user : qAsConst(found)) {
        if (user.password.isEmpty()) {
            *error = QStringLiteral("%1: у пользователя «%2» нет пароля (password)").arg(fileName, user.name);
            return false;
        }
    }
    users->m_users.swap(found);
    return true;
}

const NutUsers::User *NutUsers::authenticate(const QString &name, const QByteArray &password) const
{
    // parse() refuses a name given twice, so the first match decides. The pointer leads into
    // m_users and holds until that list is replaced.
    for (const User &user : m_users) {
        if (user.name == name)
            return sameSecret(user.password, password) ? &user : nullptr;
    }
    return nullptr;
}
