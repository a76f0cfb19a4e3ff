/*
 * Runs a controller read and turns its answer into a typed document, or into a failed job whose
 * text the caller can print. For the live state and the archive the session has already parsed the
 * bytes when its read returns, so its copy is taken and the ok flag tested; the settings are
 * parsed here from the job's raw bytes. On success the returned result still carries those bytes.
 */
#include "ctl/controllerjobs.h"

#include "ctl/controllersession.h"
#include "documents/dumpfile.h"
#include "documents/settingsdocument.h"

namespace {

JobResult parseFailure(const DocumentError &error, const QByteArray &document, const QString &dumpName)
{
    const QString text = QStringLiteral("Ошибка разбора.\n")
                         + parseErrorText(QStringLiteral("Ошибка разбора структуры полученных данных."), error)
                         + writeDumpFile(document, dumpName, receivedDumpSentence(dumpName));
    return JobResult::failed(ExitLinkFailed, text);
}

} // namespace

namespace ControllerJobs {

JobResult fetchLiveState(ControllerSession &session, LiveState *state)
{
    JobResult result = session.readLiveState();
    if (!result.ok())
        return result;
    *state = session.lastLiveState();
    // The reply arrived, so result is ok even when its bytes could not be parsed; this flag tells
    // the two apart.
    if (!state->ok)
        return parseFailure(state->error, result.document, QStringLiteral("data_error_read_param.xml"));
    return result;
}

JobResult fetchArchive(ControllerSession &session, TestArchive *archive)
{
    JobResult result = session.readArchive();
    if (!result.ok())
        return result;
    *archive = session.lastArchive();
    if (!archive->ok)
        return parseFailure(archive->error, result.document, QStringLiteral("data_error_read_tests.xml"));
    return result;
}

JobResult fetchSettings(ControllerSession &session, SettingsDocument *document)
{
    JobResult result = session.readSettings();
    if (!result.ok())
        return result;
    // load() also leaves the parse error or the missing key in document, where the failure texts
    // below read it back.
    switch (document->load(result.document)) {
    case SettingsDocument::LoadResult::Loaded:
        return result;
    case SettingsDocument::LoadResult::NotXml:
        return JobResult::failed(ExitLinkFailed, settingsParseErrorText(result.document, document->parseError()));
    case SettingsDocument::LoadResult::MissingKey:
        return JobResult::failed(ExitLinkFailed, settingsMissingKeyText(document->missingKey()));
    }
    return result;
}

} // namespace ControllerJobs
