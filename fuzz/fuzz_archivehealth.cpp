// Arbitrary bytes as an archive of battery tests that the reader accepts, on through the
// health assessment and the writers that publish it: the agent's JSON and the health CSV.
// Every accepted archive is assessed test for test, its JSON written and read back whole,
// and its CSV a spreadsheet opens (the byte-order mark, one row per test at least).
//
// Input: one byte choosing the rated capacity, one choosing the block limit (either may
// be unknown or beyond reason, as a damaged settings document gives them), then the archive.

#include "agent/healthjson.h"
#include "documents/archivereader.h"
#include "health/batteryhealth.h"
#include "health/healthcsv.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

std::optional<double> chosen(std::uint8_t byte, double plain)
{
    const double choices[] = {plain, 1e300, 1e-300, -plain, 0.001, 1e9, plain * 3};
    const int choice = byte % 8;
    if (choice == 7)
        return std::nullopt;
    return choices[choice];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), static_cast<int>(size - 2));
    const TestArchive archive = readTestArchive(bytes);
    if (!archive.ok)
        return 0;
    HealthInputs inputs;
    inputs.ratedCapacityAh = chosen(data[0], 200.0);
    inputs.blockVdownMv = chosen(data[1], 300.0);
    inputs.now = QDateTime(QDate(2027, 1, 4), QTime(12, 0), Qt::UTC);
    const ArchiveHealth health = assessArchive(archive.tests, inputs);
    require(health.tests.size() == archive.tests.size());
    const int newest = newestCompletedTest(health);
    require(newest >= -1 && newest < health.tests.size());
    const QByteArray json = QJsonDocument(archiveHealthJson(health)).toJson();
    QJsonParseError error;
    require(QJsonDocument::fromJson(json, &error).isObject() && error.error == QJsonParseError::NoError);
    for (const TestHealth &test : health.tests)
        require(!QJsonDocument(testHealthJson(test)).toJson().isEmpty());
    const QByteArray csv = buildHealthCsv(health);
    require(csv.startsWith("\xEF\xBB\xBF"));
    require(csv.count("\r\n") >= health.tests.size() + 1);
    return 0;
}
