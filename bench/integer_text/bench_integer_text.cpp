// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

// TryStrToInt beside std::from_chars. The decimal texts are ones that both parse with the same
// meaning, so the two can be compared; the mixed set adds what only TryStrToInt accepts or must
// reject (blanks, signs, prefixes, NUL, overlong text). The last line printed is the ratio on the
// decimal texts, which should stay at or below 1.5.

#include "integer_text/integer_text.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

using namespace std::literals;

namespace {

// Valid and invalid alike: short and long numbers, both limits, one past them, trailing junk.
const std::vector<std::string_view> decimalTexts {
    "0"sv,
    "7"sv,
    "42"sv,
    "-1"sv,
    "640"sv,
    "1422"sv,
    "-629"sv,
    "65535"sv,
    "123456"sv,
    "-1000000"sv,
    "87654321"sv,
    "999999999"sv,
    "2147483647"sv,
    "-2147483648"sv,
    "2147483648"sv,
    "-2147483649"sv,
    "99999999999"sv,
    "12a"sv,
    "1x"sv,
    "-"sv,
};

const std::string overlong(300, '1');

const std::vector<std::string_view> mixedTexts {
    "0"sv,
    "42"sv,
    "-629"sv,
    "2147483647"sv,
    "-2147483648"sv,
    "2147483648"sv,
    "12a"sv,
    ""sv,
    "+123"sv,
    "  -5"sv,
    "$FFFFFFFF"sv,
    "0x1F"sv,
    "-$80000000"sv,
    "&17"sv,
    "%101"sv,
    "12\0ab"sv,
    "123 "sv,
    "1e3"sv,
    "$100000000"sv,
    overlong,
};

void BM_TryStrToInt(benchmark::State &state, const std::vector<std::string_view> &texts)
{
    for (auto _ : state) {
        for (const std::string_view text : texts) {
            std::int32_t value;
            const bool valid = TryStrToInt(text, value);
            benchmark::DoNotOptimize(valid);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

void BM_FromChars(benchmark::State &state, const std::vector<std::string_view> &texts)
{
    for (auto _ : state) {
        for (const std::string_view text : texts) {
            std::int32_t value = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            const bool valid = result.ec == std::errc() && result.ptr == text.data() + text.size();
            benchmark::DoNotOptimize(valid);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

BENCHMARK_CAPTURE(BM_TryStrToInt, decimal, decimalTexts);
BENCHMARK_CAPTURE(BM_FromChars, decimal, decimalTexts);
BENCHMARK_CAPTURE(BM_TryStrToInt, mixed, mixedTexts);

// Prints as usual and remembers each benchmark's CPU time per iteration for the ratio at the end:
// the median when --benchmark_repetitions asks for several runs, else the one run.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    RecordingReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    { }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_median[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration)
                m_single[name] = run.GetAdjustedCPUTime();
        }
    }

    double cpuTime(const std::string &name) const
    {
        if (const auto found = m_median.find(name); found != m_median.end())
            return found->second;
        const auto found = m_single.find(name);
        return found == m_single.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_single;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double ours = reporter.cpuTime("BM_TryStrToInt/decimal");
    const double theirs = reporter.cpuTime("BM_FromChars/decimal");
    if (ours > 0.0 && theirs > 0.0) {
        std::cout << "TryStrToInt / std::from_chars on decimal texts: " << ours / theirs
                  << " (goal: at most 1.5)\n";
    }
    return 0;
}
