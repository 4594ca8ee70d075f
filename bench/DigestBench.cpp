// Throughput of the keyed digest against OpenSSL's MD5 on the same input. Each
// iteration times one batch of each, back to back and in alternating order; a batch
// covers about 64 KiB so that the clock's own cost does not count for small inputs.
// The median batch of each side gives its throughput.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "KeyedDigest.h"
#include "LoopThread.h"
#include "Samples.h"

namespace tavobench {
namespace {

using keyeddigest::Digest;

// The digest takes 16-bit lengths, so larger inputs go in as several updates; both
// sides get the same ones.
constexpr std::size_t chunkSize = 32768;
constexpr std::size_t bytesPerBatch = 65536;
constexpr double goalRatio = 0.8;

std::vector<unsigned char> message(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

template <typename Update>
void forEachChunk(std::vector<unsigned char>& data, Update update) {
    for (std::size_t offset = 0; offset < data.size(); offset += chunkSize) {
        update(data.data() + offset, std::min(chunkSize, data.size() - offset));
    }
}

Digest keyedDigest(std::vector<unsigned char>& data) {
    // With RFC 1321's initial words the keyed digest is plain MD5, so both sides must
    // agree on every input.
    keyeddigest::Context context;
    keyeddigest::init(context, keyeddigest::md5InitialWords);
    forEachChunk(data, [&context](unsigned char* bytes, std::size_t length) {
        keyeddigest::update(context, bytes, static_cast<std::uint16_t>(length));
    });
    Digest digest{};
    keyeddigest::finish(digest.data(), context);
    return digest;
}

// OpenSSL's MD5 through its digest interface, with the algorithm fetched once and
// one context reused, as a program hashing many inputs would do.
class OpenSslMd5 {
public:
    OpenSslMd5() : md5_(EVP_MD_fetch(nullptr, "MD5", nullptr)), context_(EVP_MD_CTX_new()) {}
    ~OpenSslMd5() {
        EVP_MD_CTX_free(context_);
        EVP_MD_free(md5_);
    }
    OpenSslMd5(const OpenSslMd5&) = delete;
    OpenSslMd5& operator=(const OpenSslMd5&) = delete;

    bool usable() const { return md5_ != nullptr && context_ != nullptr; }

    Digest digest(std::vector<unsigned char>& data) {
        Digest digest{};
        EVP_DigestInit_ex2(context_, md5_, nullptr);
        forEachChunk(data, [this](unsigned char* bytes, std::size_t length) {
            EVP_DigestUpdate(context_, bytes, length);
        });
        EVP_DigestFinal_ex(context_, digest.data(), nullptr);
        return digest;
    }

private:
    EVP_MD* md5_;
    EVP_MD_CTX* context_;
};

template <typename Hash>
std::chrono::nanoseconds timeBatch(int count, Hash hash) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(hash());
    return Clock::now() - start;
}

double megabytesPerSecond(std::size_t bytes, std::chrono::nanoseconds duration) {
    return static_cast<double>(bytes) / std::chrono::duration<double>(duration).count() / 1e6;
}

void digests(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> data = message(size);
    OpenSslMd5 openSsl;
    if (!openSsl.usable()) return state.SkipWithError("OpenSSL offers no MD5");
    if (keyedDigest(data) != openSsl.digest(data)) {
        return state.SkipWithError("the keyed digest with RFC 1321's initial words differs from MD5");
    }
    const int batch = static_cast<int>(std::max<std::size_t>(1, bytesPerBatch / size));
    Samples ours;
    Samples theirs;
    for (auto _ : state) {
        const auto oursBatch = [&] { return timeBatch(batch, [&] { return keyedDigest(data); }); };
        const auto theirsBatch = [&] { return timeBatch(batch, [&] { return openSsl.digest(data); }); };
        std::chrono::nanoseconds oursTime, theirsTime;
        if (state.iterations() % 2 == 0) {
            oursTime = oursBatch();
            theirsTime = theirsBatch();
        } else {
            theirsTime = theirsBatch();
            oursTime = oursBatch();
        }
        ours.add(oursTime);
        theirs.add(theirsTime);
        state.SetIterationTime(std::chrono::duration<double>(oursTime).count());
    }
    const std::size_t batchBytes = static_cast<std::size_t>(batch) * size;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(batchBytes));
    state.counters["MBps"] = megabytesPerSecond(batchBytes, ours.median());
    state.counters["openssl_MBps"] = megabytesPerSecond(batchBytes, theirs.median());
}

constexpr int batches = 1000;
BENCHMARK(digests)->Arg(64)->Arg(1024)->Arg(65536)->UseManualTime()->Iterations(batches);

Figure digestFigure(CollectingReporter& results, std::size_t size, const std::string& what, bool hasGoal) {
    const std::string benchmark = manualTimeRun("digests/" + std::to_string(size), batches);
    const double ours = results.counter(benchmark, "MBps");
    const double theirs = results.counter(benchmark, "openssl_MBps");
    const double ratio = ours / theirs;
    Figure figure{"keyed digest, " + what,
                  number(ours, 0, "MB/s"),
                  "OpenSSL MD5: " + number(theirs, 0, "MB/s"),
                  number(ratio, 2),
                  "",
                  std::nullopt};
    if (hasGoal) {
        figure.goal = ">= " + number(goalRatio, 1) + " x OpenSSL";
        figure.met = ratio >= goalRatio;
    }
    return figure;
}

std::vector<Figure> figures(CollectingReporter& results) {
    return {
        digestFigure(results, 65536, "64 KiB", true),
        digestFigure(results, 1024, "1 KiB", false),
        digestFigure(results, 64, "64 B", false),
    };
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
