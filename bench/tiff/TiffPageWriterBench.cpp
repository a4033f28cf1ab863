// WriteTiffPage on an A4 page at 600 dpi against the same bytes written with plain write() and
// fsync() into the same folder. Both read their rows from the same scripted scanner library,
// which either computes each row on request (held:0) or holds the rendered page (held:1). Pages go
// to a fresh folder under $VELLORY_BENCH_DIR (default: the current directory), removed at the end;
// put it on a real disk, not tmpfs.
#include "bench/tiff/HeapAccounting.h"
#include "bench/tiff/HeldImageLibrary.h"
#include "scan/TargetFile.h"
#include "tiff/TiffPageWriter.h"

#include "tests/support/FakeScannerLibrary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vellory::bench {
namespace {

using test::FakeScannerLibrary;
using Clock = std::chrono::steady_clock;

constexpr int kA4Width = 4960;  // 8.27 in at 600 dpi
constexpr int kA4Height = 7016; // 11.69 in at 600 dpi
// The plain writer's chunk: whole rows gathered up to 1 MiB, then one write().
constexpr std::size_t kPlainChunkBytes = 1 << 20;
constexpr const char* kMemoryChild = "--memory-child";

FakeScannerLibrary::Image A4(int depth) {
    FakeScannerLibrary::Image image{600, 600, kA4Width, kA4Height, depth, 0};
    image.rowBytes = static_cast<int>(FakeScannerLibrary::ScanlineBytes(image));
    return image;
}

std::size_t PageBytes(const FakeScannerLibrary::Image& image) {
    return FakeScannerLibrary::ScanlineBytes(image) * static_cast<std::size_t>(image.height);
}

const std::string& Folder() {
    static const std::string folder = [] {
        const char* base = std::getenv("VELLORY_BENCH_DIR");
        std::string pattern = std::string(base != nullptr ? base : ".") + "/vellory-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        return pattern;
    }();
    return folder;
}

// A scanner library with one A4 image acquired, logging no rows: either the scripted library,
// which computes every row on request, or one that holds the rendered page and copies rows.
struct Source {
    Source(const FakeScannerLibrary::Image& image, bool held) : image(image) {
        auto heldLibrary = held ? std::make_unique<HeldImageLibrary>() : nullptr;
        library = held ? std::move(heldLibrary) : std::make_unique<FakeScannerLibrary>();
        library->RecordRows(false);
        library->Deliver(image);
        handle = library->AcquireImage(nullptr);
    }
    FakeScannerLibrary::Image image;
    std::unique_ptr<FakeScannerLibrary> library;
    ImageHandle handle = 0;
};

bool WriteWithWriter(Source& source, const std::string& path) {
    const FakeScannerLibrary::Image& image = source.image;
    const ImageInfo info{600, 600, image.width, image.height, image.depth, image.rowBytes};
    TiffPageWriter writer(*source.library);
    return writer.WriteTiffPage(path, info, source.handle,
                                TargetFile::Exists(path).value_or(FileIdentity{})) == TiffWritten;
}

bool WritePlain(Source& source, const std::string& path) {
    const FakeScannerLibrary::Image& image = source.image;
    const std::size_t scanline = FakeScannerLibrary::ScanlineBytes(image);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    std::vector<std::uint8_t> chunk(kPlainChunkBytes);
    std::size_t filled = 0;
    bool ok = true;
    auto flush = [&] {
        ok = ok && ::write(fd, chunk.data(), filled) == static_cast<ssize_t>(filled);
        filled = 0;
    };
    for (int row = 0; row < image.height; ++row) {
        if (filled + scanline > chunk.size()) {
            flush();
        }
        const bool rgb = image.depth == 24;
        rgb ? source.library->ReadRowRGB(source.handle, row, chunk.data() + filled)
            : source.library->ReadRow(source.handle, row, chunk.data() + filled);
        filled += scanline;
    }
    flush();
    ok = ok && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Read without the heap, so that reading it adds nothing to what it measures.
long KiBFromStatus(const char* field) {
    char text[8192];
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    const ssize_t length = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0) {
        ::close(fd);
    }
    if (length <= 0) {
        return -1;
    }
    text[length] = '\0';
    const char* at = std::strstr(text, field);
    return at != nullptr ? std::strtol(at + std::strlen(field) + 1, nullptr, 10) : -1;
}

// Runs in a fresh process (the benchmark executing itself), so that no page is already
// resident from earlier cases: the peak of the heap over what was in use before the write,
// and the peak resident set (VmHWM, reset through clear_refs) over the resident set before it.
// The held image is rendered before either baseline is taken.
int MeasureMemory(int depth, bool held, bool plain) {
    const FakeScannerLibrary::Image image = A4(depth);
    Source source(image, held);
    const std::string path = Folder() + "/page";
    if (::access("/proc/self/clear_refs", W_OK) == 0) {
        const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
        const bool reset = fd >= 0 && ::write(fd, "5", 1) == 1;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!reset) {
            return 1;
        }
    }
    const long rssBefore = KiBFromStatus("VmRSS:");
    const std::size_t heapBefore = HeapInUse();
    ResetHeapPeak();
    const bool ok = plain ? WritePlain(source, path) : WriteWithWriter(source, path);
    const long rssPeak = KiBFromStatus("VmHWM:");
    const double heapPeakKiB = static_cast<double>(HeapPeak() - heapBefore) / 1024.0;
    ::unlink(path.c_str());
    if (!ok) {
        return 1;
    }
    std::printf("%.1f %ld\n", heapPeakKiB, rssPeak - rssBefore);
    return 0;
}

struct MemoryFigures {
    double heapPeakKiB = -1;
    double rssPeakKiB = -1;
};

MemoryFigures MeasureInFreshProcess(int depth, bool held, bool plain) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        const std::string depthText = std::to_string(depth);
        ::execl("/proc/self/exe", "tiff_bench", kMemoryChild, depthText.c_str(), held ? "1" : "0",
                plain ? "1" : "0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string output;
    char text[256];
    ssize_t length = 0;
    while ((length = ::read(fds[0], text, sizeof text)) > 0) {
        output.append(text, static_cast<std::size_t>(length));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    MemoryFigures figures;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(output.c_str(), "%lf %lf", &figures.heapPeakKiB, &figures.rssPeakKiB) != 2) {
        return {};
    }
    return figures;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Each iteration writes the page both ways into fresh files, alternating which goes first so
// that neither always meets a disk still busy with the other's data. The reported time is the
// writer's mean; the counters use medians, since a device flush here takes whole 4 ms steps and
// a few slow flushes would otherwise decide the figures. ratio is the writer's throughput over
// plain write's.
void BM_WriteTiffPageVsPlainWrite(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const bool held = state.range(1) != 0;
    const FakeScannerLibrary::Image image = A4(depth);
    Source source(image, held);
    const std::string tiffPath = Folder() + "/page.tif";
    const std::string plainPath = Folder() + "/page.raw";
    std::vector<double> writerTimes;
    std::vector<double> plainTimes;
    bool writerFirst = true;
    for (auto _ : state) {
        ::unlink(tiffPath.c_str());
        ::unlink(plainPath.c_str());
        ::sync();
        for (int turn = 0; turn < 2; ++turn) {
            const bool writerTurn = (turn == 0) == writerFirst;
            const auto start = Clock::now();
            const bool ok =
                writerTurn ? WriteWithWriter(source, tiffPath) : WritePlain(source, plainPath);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (!ok) {
                state.SkipWithError(writerTurn ? "WriteTiffPage failed" : "plain write failed");
                return;
            }
            (writerTurn ? writerTimes : plainTimes).push_back(seconds);
        }
        writerFirst = !writerFirst;
        state.SetIterationTime(writerTimes.back());
    }
    ::unlink(tiffPath.c_str());
    ::unlink(plainPath.c_str());

    const double bytes = static_cast<double>(PageBytes(image));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["writer_MB/s"] = bytes / Median(writerTimes) / 1e6;
    state.counters["plain_MB/s"] = bytes / Median(plainTimes) / 1e6;
    state.counters["ratio"] = Median(plainTimes) / Median(writerTimes);
    const MemoryFigures writer = MeasureInFreshProcess(depth, held, false);
    const MemoryFigures plain = MeasureInFreshProcess(depth, held, true);
    state.counters["heap_peak_KiB"] = writer.heapPeakKiB;
    state.counters["rss_peak_KiB"] = writer.rssPeakKiB;
    state.counters["plain_heap_peak_KiB"] = plain.heapPeakKiB;
    state.counters["plain_rss_peak_KiB"] = plain.rssPeakKiB;
}
BENCHMARK(BM_WriteTiffPageVsPlainWrite)
    ->ArgNames({"depth", "held"})
    ->ArgsProduct({{1, 8, 24, 48}, {0, 1}})
    ->UseManualTime()
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond);

// What both sides spend in the scripted library computing the rows, with no file at all.
void BM_ReadRowsOnly(benchmark::State& state) {
    const FakeScannerLibrary::Image image = A4(static_cast<int>(state.range(0)));
    Source source(image, false);
    std::vector<std::uint8_t> row(FakeScannerLibrary::ScanlineBytes(image));
    for (auto _ : state) {
        for (int r = 0; r < image.height; ++r) {
            source.library->ReadRow(source.handle, r, row.data());
        }
        benchmark::DoNotOptimize(row.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(PageBytes(image)) * state.iterations());
}
BENCHMARK(BM_ReadRowsOnly)
    ->ArgName("depth")
    ->Arg(1)
    ->Arg(8)
    ->Arg(24)
    ->Arg(48)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vellory::bench

int main(int argc, char** argv) {
    using namespace vellory::bench;
    if (argc == 5 && std::strcmp(argv[1], kMemoryChild) == 0) {
        const int status = MeasureMemory(std::atoi(argv[2]), std::strcmp(argv[3], "1") == 0,
                                         std::strcmp(argv[4], "1") == 0);
        std::filesystem::remove_all(Folder());
        return status;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}
