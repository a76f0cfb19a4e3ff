/*
 * Encodes text as UTF-8 and writes it to the stream at once, JSON documents taking the same path
 * as plain results.
 */
#include "ctl/consoleoutput.h"

#include "documents/documentschema.h"

#include <QJsonDocument>

#include <cstdio>

namespace {

void write(std::FILE *stream, const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // Text that already ends its line gets no second newline; an empty text still prints one.
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

namespace ConsoleOutput {

void out(const QString &text)
{
    write(stdout, text);
}

void err(const QString &text)
{
    write(stderr, text);
}

void json(const QString &kind, const QJsonObject &document)
{
    out(QString::fromUtf8(QJsonDocument(DocumentSchema::tagged(kind, document)).toJson(QJsonDocument::Indented)));
}

} // namespace ConsoleOutput
