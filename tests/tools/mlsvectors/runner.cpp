// The runner's work, kept in the library so that tests can drive it.
#include "vector_checks.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace MlsVectorChecks {

int run_vector_files(const std::vector<std::string> &paths, std::string &out)
{
    int status = 0;
    for (const std::string &path : paths) {
        out += path + "\n";
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) {
            out += "  cannot read the file\n";
            status = 1;
            continue;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isArray()) {
            out += "  not a JSON array of cases"
                + (error.error != QJsonParseError::NoError ? ": " + error.errorString().toStdString() : std::string())
                + "\n";
            status = 1;
            continue;
        }
        const QJsonArray cases = document.array();
        const VectorKind kind = detect_kind(cases);
        if (kind == VectorKind::Unknown) {
            out += "  kind unknown (" + std::to_string(cases.size()) + (cases.size() == 1 ? " case" : " cases") + ")\n";
            status = 1;
            continue;
        }
        const VectorReport report = check(kind, cases);
        out += std::string("  kind ") + kind_name(kind) + ": " + report.details();
        if (report.failed > 0)
            status = 1;
    }
    return status;
}

} // namespace MlsVectorChecks
