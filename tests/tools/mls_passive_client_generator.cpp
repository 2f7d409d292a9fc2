// mls_passive_client_generator [options] <out.json>: records whole group
// runs in the passive-client vector format (see passiveclient/group_run.h),
// replays them as mls_vector_runner would, and writes them as one JSON
// array. Fails (exit 1) when a run goes wrong or its replay does.
//
//   --suite N        cipher suite, decimal or 0x-hex (default 1; 0xFE4F is the SDK's)
//   --cases N        runs (default 4); every other one has the tree in its Welcome
//   --epochs A[-B]   commits after the passive client's join (default 5-15)
//   --members N      members at most, the passive client included (default 10)
//   --seed N         seed of the choices (default: random; printed)
//   --no-psk         no PreSharedKey proposals
//   --check-mix      fail unless the runs hold every kind of proposal both ways
//
// The files in tests/data/mls were written with
//   mls_passive_client_generator --suite S --cases 4 --check-mix --seed N passive-client-generated-S.json
// for S = 1, 3 and 7 (N = 100, 300, 700), and for 0xFE4F, whose keys are
// large, with --suite 0xFE4F --cases 2 --epochs 5-6 --members 4 --check-mix
// --seed 6502 (a seed repeats the choices of a run, not its keys).
#include "passiveclient/group_run.h"
#include "passiveclient/run_failure.h"
#include "sdk_group_crypto.h"

#include "mlsvectors/vector_checks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace PassiveClientGenerator;

struct Arguments
{
    RunOptions run;
    int cases = 4;
    int min_epochs = 5;
    int max_epochs = 15;
    bool check_mix = false;
    std::string out;
};

std::optional<uint64_t> number(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0')
        return std::nullopt;
    return value;
}

std::optional<Arguments> parse(int argc, char **argv)
{
    Arguments args;
    args.run.seed = std::random_device {}();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        const auto value = [&]() { return number(has_value ? argv[++i] : ""); };
        if (arg == "--suite" && has_value) {
            const auto suite = value();
            if (!suite || *suite > 0xFFFF)
                return std::nullopt;
            args.run.cipher_suite = uint16_t(*suite);
        } else if (arg == "--cases" && has_value) {
            const auto cases = value();
            if (!cases || *cases < 1 || *cases > 100)
                return std::nullopt;
            args.cases = int(*cases);
        } else if (arg == "--epochs" && has_value) {
            const std::string range = argv[++i];
            const size_t dash = range.find('-');
            const auto low = number(range.substr(0, dash));
            const auto high = dash == std::string::npos ? low : number(range.substr(dash + 1));
            if (!low || !high || *low < 1 || *high < *low || *high > 100)
                return std::nullopt;
            args.min_epochs = int(*low);
            args.max_epochs = int(*high);
        } else if (arg == "--members" && has_value) {
            const auto members = value();
            if (!members || *members < 2 || *members > 10)
                return std::nullopt;
            args.run.max_members = size_t(*members);
        } else if (arg == "--seed" && has_value) {
            const auto seed = value();
            if (!seed)
                return std::nullopt;
            args.run.seed = *seed;
        } else if (arg == "--no-psk") {
            args.run.psk_proposals = false;
        } else if (arg == "--check-mix") {
            args.check_mix = true;
        } else if (args.out.empty() && !arg.starts_with("--")) {
            args.out = arg;
        } else {
            return std::nullopt;
        }
    }
    if (args.out.empty())
        return std::nullopt;
    return args;
}

// The kinds every file made with --check-mix holds, each both ways where
// it can be carried both ways.
std::vector<std::string> missing_kinds(const RunStats &stats, bool psks)
{
    std::vector<std::string> wanted { "Add by value",
                                      "Add by reference",
                                      "Remove by value",
                                      "Remove by reference",
                                      "GroupContextExtensions by value",
                                      "GroupContextExtensions by reference",
                                      "commits with a path",
                                      "commits without a path",
                                      "Welcomes with the ratchet tree",
                                      "Welcomes without the ratchet tree",
                                      "Update by reference" };
    if (psks) {
        for (const char *name :
             { "external PSK by value", "external PSK by reference", "resumption PSK by value",
               "resumption PSK by reference", "resumption PSKs of a past epoch", "Welcomes with a PSK" })
            wanted.push_back(name);
    }
    std::vector<std::string> missing;
    for (const std::string &name : wanted) {
        if (stats.count(name) == 0)
            missing.push_back(name);
    }
    return missing;
}

} // namespace

int main(int argc, char **argv)
{
    const std::optional<Arguments> parsed = parse(argc, argv);
    if (!parsed) {
        std::fprintf(stderr,
                     "usage: %s [--suite N] [--cases N] [--epochs A[-B]] [--members N] [--seed N] [--no-psk] "
                     "[--check-mix] <out.json>\n",
                     argv[0]);
        return 2;
    }
    Arguments args = *parsed;
    args.run.crypto = crypto_with_sdk_suite();
    MlsVectorChecks::set_group_crypto(args.run.crypto);
    const bool psks = args.run.psk_proposals;
    std::printf("suite 0x%04x, seed %llu, PSK proposals %s\n", args.run.cipher_suite,
                static_cast<unsigned long long>(args.run.seed), psks ? "on" : "off");
    std::fflush(stdout);

    std::mt19937_64 lengths(args.run.seed);
    QJsonArray cases;
    RunStats stats;
    for (int i = 0; i < args.cases; ++i) {
        RunOptions options = args.run;
        options.seed = args.run.seed + uint64_t(i) * 7919;
        options.epochs = std::uniform_int_distribution<int>(args.min_epochs, args.max_epochs)(lengths);
        options.tree_in_welcome = i % 2 == 1;
        try {
            cases.append(record_run(options, stats));
        } catch (const RunFailure &failure) {
            std::fprintf(stderr, "case %d (seed %llu): %s\n", i, static_cast<unsigned long long>(options.seed),
                         failure.what());
            return 1;
        }
    }

    // The runner's own check on what is about to be written.
    const MlsVectorChecks::VectorReport report = MlsVectorChecks::check_passive_client_welcome(cases);
    if (report.failed > 0 || report.passed != args.cases) {
        std::fprintf(stderr, "the recorded runs do not replay:\n%s", report.details().c_str());
        return 1;
    }
    for (const auto &[name, count] : stats.counts)
        std::printf("  %s: %d\n", name.c_str(), count);
    std::printf("  groups of %zu to %zu members\n", stats.smallest_group, stats.largest_group);
    if (args.check_mix) {
        const std::vector<std::string> missing = missing_kinds(stats, psks);
        if (!missing.empty()) {
            for (const std::string &name : missing)
                std::fprintf(stderr, "no %s in these runs\n", name.c_str());
            return 1;
        }
    }

    QFile file(QString::fromStdString(args.out));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(QJsonDocument(cases).toJson(QJsonDocument::Indented)) < 0 || !file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", args.out.c_str());
        return 1;
    }
    std::printf("%d cases written to %s\n", args.cases, args.out.c_str());
    return 0;
}
