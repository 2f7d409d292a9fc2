// The console table of Google Benchmark plus each run's real time by name,
// for the ratios a benchmark program prints after its runs.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TimingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }

    // The adjusted real time of one benchmark, when it ran and took any time.
    std::optional<double> time(const std::string &name) const
    {
        const auto it = m_times.find(name);
        if (it == m_times.end() || it->second <= 0)
            return std::nullopt;
        return it->second;
    }

private:
    std::map<std::string, double> m_times;
};

// Runs the registered benchmarks, then lets the program print its summary.
inline int runBenchmarks(int argc, char **argv, const std::function<void(const TimingReporter &)> &summary)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    benchmark::Shutdown();
    return 0;
}
