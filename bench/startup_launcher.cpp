// Start-up to the first shown window: starts each program in turn, RUNS times, and reports for
// each the median time from the launch to its first painted window and the median peak resident
// set size, with their ratios to the first program's (the floor). Each program prints the
// monotonic clock at its first paint, so the time covers loading, the application and the window
// up to the first paint, and leaves the program's exit out.
// Usage: startup_launcher RUNS LABEL=PROGRAM...
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

long long monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Run {
    double firstWindowMs = -1;
    long peakKiB = 0;
};

Run launch(const char* binary)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    const long long start = monotonicNs();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Run run;
    long long shownAt = 0;
    const std::size_t at = text.find("shown-at-ns ");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && at != std::string::npos) {
        shownAt = std::atoll(text.c_str() + at + 12);
        run.firstWindowMs = (shownAt - start) / 1e6;
    }
    run.peakKiB = usage.ru_maxrss;
    return run;
}

template <class T>
T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s RUNS LABEL=PROGRAM...   (the first program is the floor)\n",
                     argv[0]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    struct Program {
        std::string label, path;
        std::vector<double> ms;
        std::vector<long> kib;
    };
    std::vector<Program> programs;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        programs.push_back({eq == std::string::npos ? arg : arg.substr(0, eq),
                            eq == std::string::npos ? arg : arg.substr(eq + 1), {}, {}});
    }
    for (const Program& p : programs)
        launch(p.path.c_str());  // a first run warms the file cache; not counted
    for (int i = 0; i < runs; ++i) {
        // Interleaved, so a slow spell of the machine hits every program alike.
        for (Program& p : programs) {
            const Run run = launch(p.path.c_str());
            if (run.firstWindowMs < 0) {
                std::fprintf(stderr, "%s did not report its first window\n", p.path.c_str());
                return 1;
            }
            p.ms.push_back(run.firstWindowMs);
            p.kib.push_back(run.peakKiB);
        }
    }
    const double floorMs = median(programs.front().ms);
    const double floorKiB = double(median(programs.front().kib));
    std::printf("median of %d runs: launch to first painted window, peak resident set; "
                "ratios to the first\n", runs);
    for (const Program& p : programs) {
        const double ms = median(p.ms);
        const long kib = median(p.kib);
        std::printf("%-34s %7.1f ms %5.2fx %9ld KiB %5.2fx\n", p.label.c_str(), ms, ms / floorMs,
                    kib, double(kib) / floorKiB);
    }
    return 0;
}
