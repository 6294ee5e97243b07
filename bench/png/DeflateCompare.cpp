// Compares the deflate libraries a PNG writer could use on the rows it compresses: zlib, libdeflate
// and ISA-L's igzip, each at the levels the codec's compression settings map to, as whole
// streams; zlib and igzip also as slices primed with the previous 32 KB and joined by sync
// flushes; libdeflate as slices joined the codec's way (no history); the codec's own stream on one
// core and on all; and inflating the level-6 zlib stream with zlib (streamed) and libdeflate
// (whole buffer).
//
//   deflate_compare [--rounds N] [--threads N] [--only TEXT]... FILE.bmp...
//   deflate_compare [--rounds N] [--threads N] [--only TEXT]... --synthetic COUNT WIDTHxHEIGHT
//
// --only measures just the rows whose label contains TEXT.
//
// A picture's rows go in as a PNG writer with filter None makes them: each behind filter byte 0,
// 24-bit pixels. --synthetic makes photograph-like pictures (smooth shapes at several scales
// plus sensor noise, fixed seed, through JPEG at quality 90 as the corpus' photographs came)
// where no corpus is at hand. Times are medians over the rounds of
// the whole set, in milliseconds; sizes are the set's total in bytes.
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "GLDZLIBSlices.h"
#include "WorkerPool.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Deflate matches reach back at most 32 KB, so a longer dictionary would gain nothing. Sliced
// primes a slice with no more than this.
constexpr size_t Window = 32768;

// Each row in `rows` is a filter byte followed by width * 3 pixel bytes, with no padding: a
// picture 2 pixels wide has rows of 7 bytes. The size is not stored, as the compressors just see
// one run of bytes.
struct Picture {
    std::string name;
    Bytes rows;
};

// Reads from the highest byte down, so the bytes 36 01 give 0x01, then 0x0136. `count` may be at
// most 4, the width of the result; a field that runs past the end of the file throws.
uint32_t LittleEndian(const Bytes& file, size_t at, size_t count)
{
    if (at + count > file.size()) throw std::runtime_error("truncated BMP header");
    uint32_t value = 0;
    for (size_t i = count; i-- > 0;) value = value << 8 | file[at + i];
    return value;
}

Picture ReadBmpRows(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length test has to stay first: file[0] and file[1] are read without a check of their
    // own.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || LittleEndian(file, 28, 2) != 24)
        throw std::runtime_error(path + ": not a 24-bit BMP");
    const uint32_t offset = LittleEndian(file, 10, 4);
    const auto width = static_cast<int32_t>(LittleEndian(file, 18, 4));
    const auto height = static_cast<int32_t>(LittleEndian(file, 22, 4));
    // A negative height is legal and marks rows stored top to bottom. INT32_MIN is refused because
    // std::abs cannot represent its positive value.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        throw std::runtime_error(path + ": bad size");
    const size_t rowBytes = size_t(width) * 3;
    // BMP pads its rows to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16. The
    // padding is skipped when the rows are copied.
    const size_t stride = (rowBytes + 3) / 4 * 4;
    const size_t rows = size_t(std::abs(height));
    // `offset` is compared first so that the unsigned subtraction behind it cannot wrap around.
    if (offset > file.size() || stride * rows > file.size() - offset)
        throw std::runtime_error(path + ": truncated rows");
    // The vector starts zeroed, which already sets the filter byte of each row to 0; the copy
    // below begins one byte later and leaves it alone.
    Picture picture{path, Bytes((rowBytes + 1) * rows)};
    for (size_t y = 0; y < rows; ++y) {
        // With a positive height the file holds the bottom row first: of 3 rows, output row 0
        // comes from file row 2.
        const size_t fileRow = height > 0 ? rows - 1 - y : y;
        std::memcpy(&picture.rows[y * (rowBytes + 1) + 1], &file[offset + fileRow * stride],
                    rowBytes);
    }
    return picture;
}

// Values on a grid of cells `cell` pixels wide, interpolated bilinearly.
std::vector<float> SmoothField(int width, int height, int cell, float amplitude, std::mt19937& rng)
{
    // The last pixel needs the grid point to its left and the one to its right. Width 100 with
    // cells of 32 gives 3 + 2 = 5 points, and x = 99 falls in cell 3, between points 3 and 4. The
    // same holds downwards.
    const int gw = width / cell + 2, gh = height / cell + 2;
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> grid(size_t(gw) * gh);
    for (float& v : grid) v = uniform(rng);
    std::vector<float> field(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const float fy = float(y) / cell;
        const int gy = int(fy);
        const float ty = fy - gy;
        for (int x = 0; x < width; ++x) {
            const float fx = float(x) / cell;
            const int gx = int(fx);
            const float tx = fx - gx;
            const float* g = &grid[size_t(gy) * gw + gx];
            // First along x on the grid rows above and below the pixel, then between those two
            // results by `ty`. Points 10 and 20 with tx = 0.5 give 15 for their row.
            const float top = g[0] + (g[1] - g[0]) * tx;
            const float bottom = g[gw] + (g[gw + 1] - g[gw]) * tx;
            field[size_t(y) * width + x] = top + (bottom - top) * ty;
        }
    }
    return field;
}

// What a JPEG photograph decodes to: the rows go through libjpeg at quality 90, 4:2:0.
void ThroughJpeg(Bytes& rows, int width, int height)
{
    // Counts the filter byte. The + 1 at both row pointers below steps over it, so JPEG sees
    // pixels alone and the zeros survive.
    const size_t rowBytes = size_t(width) * 3 + 1;
    jpeg_error_mgr errors;
    jpeg_compress_struct c{};
    // The standard error handler prints a message and exits the process on a fatal error, which is
    // why the calls below have no error branches.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* file = nullptr;
    unsigned long fileSize = 0;
    // Given a null pointer, libjpeg allocates the output buffer itself and enlarges it as needed.
    // `file` and `fileSize` are valid after jpeg_finish_compress, and the buffer is then the
    // caller's to free.
    jpeg_mem_dest(&c, &file, &fileSize);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that has to be set before. They also set a
    // quality, so jpeg_set_quality has to come after. The 4:2:0 chroma sampling is part of these
    // defaults.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rows[c.next_scanline * rowBytes + 1];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Decoding overwrites `rows` in place. That works because the compressor has finished reading
    // them and the picture comes back with the same size and three components.
    jpeg_decompress_struct d{};
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file, fileSize);
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &rows[d.output_scanline * rowBytes + 1];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    // Not earlier: jpeg_mem_src reads straight from this buffer without copying it.
    std::free(file);
}

// The generator is seeded from `index` alone, so pictures differ within a set but repeat from run
// to run. All random draws come from one generator in a fixed order; adding or moving a
// SmoothField call changes everything drawn after it.
Picture SyntheticPhotograph(int index, int width, int height)
{
    std::mt19937 rng(1234u + unsigned(index));
    std::vector<float> luma(size_t(width) * height, 128.0f);
    // The coarse layers are the strong ones. The amplitudes add up to 120, so brightness stays
    // between 8 and 248 before the tints and the noise are added.
    for (const auto& [cell, amplitude] :
         {std::pair{512, 70.0f}, {128, 30.0f}, {32, 14.0f}, {8, 6.0f}}) {
        const std::vector<float> f = SmoothField(width, height, cell, amplitude, rng);
        for (size_t i = 0; i < luma.size(); ++i) luma[i] += f[i];
    }
    const std::vector<float> red = SmoothField(width, height, 256, 25.0f, rng);
    const std::vector<float> blue = SmoothField(width, height, 256, 25.0f, rng);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    const size_t rowBytes = size_t(width) * 3 + 1;
    Picture picture{"synthetic " + std::to_string(index), Bytes(rowBytes * height)};
    // Tint and noise can push a value out of the byte range: 260.4 rounds to 260 and becomes 255.
    // The limits are long because std::lround returns long.
    auto clamp = [](float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < height; ++y) {
        uint8_t* out = &picture.rows[size_t(y) * rowBytes + 1];
        for (int x = 0; x < width; ++x, out += 3) {
            const size_t i = size_t(y) * width + x;
            // Noise is drawn anew for each channel, so the grain is coloured and not just a change
            // in brightness.
            out[0] = clamp(luma[i] + blue[i] + noise(rng));
            out[1] = clamp(luma[i] + noise(rng));
            out[2] = clamp(luma[i] + red[i] + noise(rng));
        }
    }
    ThroughJpeg(picture.rows, width, height);
    return picture;
}

// Compresses in a single deflate call. With deflateBound bytes of output room, Z_FINISH must end
// the stream at once, so any result but Z_STREAM_END counts as a failure.
Bytes ZlibWhole(const Bytes& in, int level)
{
    z_stream z{};
    // 15 window bits select the full 32 KB window and, being positive, zlib's own header and
    // Adler-32 trailer.
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    Bytes out(deflateBound(&z, in.size()));
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes LibdeflateWhole(const Bytes& in, int level)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_zlib_compress_bound(c, in.size()));
    // libdeflate returns 0 when the output does not fit. The resize turns that into an empty
    // vector, which the test below reports; a valid zlib stream is never empty.
    out.resize(libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    if (out.empty()) throw std::runtime_error("libdeflate failed");
    return out;
}

// One igzip stream over `in`, primed with `dict`; the last slice ends the stream, the others end
// with a sync flush. Raw deflate: the caller adds the zlib header and trailer.
Bytes IgzipRaw(const uint8_t* in, size_t size, const uint8_t* dict, size_t dictSize, int level,
               bool last)
{
    // igzip takes its working memory from the caller, and how much depends on the level. The table
    // is indexed by level, so `level` must be 0 to 3.
    static constexpr uint32_t LevelBuffer[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                               ISAL_DEF_LVL3_DEFAULT};
    isal_zstream z{};
    // Resets the stream's fields to their defaults, so it has to run before the level, the buffers
    // and the dictionary are set.
    isal_deflate_init(&z);
    Bytes levelBuffer(LevelBuffer[level]);
    z.level = uint32_t(level);
    z.level_buf = levelBuffer.data();
    z.level_buf_size = uint32_t(levelBuffer.size());
    if (dictSize > 0 && isal_deflate_set_dict(&z, const_cast<uint8_t*>(dict), uint32_t(dictSize)))
        throw std::runtime_error("isal_deflate_set_dict failed");
    // Level 0's static codes take up to 9 bits a byte on rows that barely compress.
    Bytes out(size + size / 4 + 65536);
    // The output buffer is not enlarged later. A 1 MiB slice gets 1,048,576 + 262,144 + 65,536 =
    // 1,376,256 bytes, and the loop below treats a full buffer as an error.
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = uint32_t(size);
    z.next_out = out.data();
    z.avail_out = uint32_t(out.size());
    z.end_of_stream = last;
    z.flush = last ? NO_FLUSH : SYNC_FLUSH;
    // igzip works in pieces; a sync flush is complete once it waits for a new block header.
    const auto done = last ? ZSTATE_END : ZSTATE_NEW_HDR;
    // Used-up input is not enough to stop: igzip may still hold compressed data that it has to
    // write out, so the loop also waits for the final state.
    while (z.avail_in > 0 || z.internal_state.state != done) {
        if (isal_deflate(&z) != COMP_OK || z.avail_out == 0)
            throw std::runtime_error("igzip failed");
    }
    out.resize(z.total_out);
    return out;
}

// The zlib counterpart of IgzipRaw, with the same parameters so that Sliced can take either one.
Bytes ZlibRawSlice(const uint8_t* in, size_t size, const uint8_t* dict, size_t dictSize,
                   int level, bool last)
{
    z_stream z{};
    // Negative window bits mean raw deflate, without header and checksum. Those belong to the
    // joined stream as a whole, and ZlibWrapped writes them once.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // The dictionary is the data just before the slice. A reader of the joined stream has already
    // decoded those bytes, so it needs no dictionary of its own.
    if (dictSize > 0) deflateSetDictionary(&z, dict, uInt(dictSize));
    // deflateBound is meant for a single Z_FINISH call; the extra bytes leave room for the empty
    // stored block that a sync flush appends.
    Bytes out(deflateBound(&z, size) + 16);
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    // After a sync flush Z_OK only says that progress was made, so avail_in has to show that the
    // whole slice was taken.
    if (result != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
        throw std::runtime_error("deflate slice failed");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Raw deflate pieces behind a zlib header, followed by the Adler-32 of what they hold.
Bytes ZlibWrapped(const std::vector<Bytes>& parts, const Bytes& in)
{
    // Two bytes of header and four of Adler-32.
    size_t size = 6;
    for (const Bytes& p : parts) size += p.size();
    Bytes out(size);
    // 0x78 stands for deflate with a 32 KB window, and 0x9C makes the pair a multiple of 31, as
    // zlib requires (0x789C = 31 * 996). The level noted in the second byte is informative, so one
    // header serves all levels.
    out[0] = 0x78;
    out[1] = 0x9C;
    size_t at = 2;
    for (const Bytes& p : parts) {
        std::memcpy(&out[at], p.data(), p.size());
        at += p.size();
    }
    // The checksum covers the uncompressed rows, not the parts. It is stored with the highest byte
    // first: 0x11223344 is written as 11 22 33 44.
    const uLong adler = adler32_z(adler32(0, nullptr, 0), in.data(), in.size());
    for (int shift = 24; shift >= 0; shift -= 8) out[at++] = uint8_t(adler >> shift);
    return out;
}

// One slice as the codec makes it (no history, joined by an empty stored block).
Bytes LibdeflateSlice(const uint8_t* in, size_t size, const uint8_t*, size_t, int level, bool last)
{
    // The dictionary parameters are unnamed because these slices ignore them; they are there to
    // fit SliceCompressor.
    GLDZLIB::TCompressedSlice slice = GLDZLIB::CompressSlice(level, in, size, last);
    if (slice.Failed) throw std::runtime_error("libdeflate slice failed");
    return std::move(slice.Data);
}

// The PNG codec's own stream: its slices, shared with a pool of helpers of `cores` cores.
Bytes Codec(const Bytes& in, int level, TWorkerPool& pool)
{
    // Declared before the compressor, whose callback appends to it by reference. What arrives is
    // used without ZlibWrapped, since it has to be a complete zlib stream to pass CheckInflates.
    Bytes out;
    GLDZLIB::TSlicedDeflate deflate(
        level, [&out](const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); },
        pool);
    if (deflate.Write(in.data(), in.size()) != 0 || deflate.Finish() != 0)
        throw std::runtime_error("codec deflate failed");
    return out;
}

using SliceCompressor = Bytes (*)(const uint8_t*, size_t, const uint8_t*, size_t, int, bool);

// Slices of `budget` bytes compressed by `threads` threads, joined into one zlib stream.
Bytes Sliced(const Bytes& in, SliceCompressor compress, int level, size_t budget, int threads)
{
    // Rounded up: 2,500,000 bytes in slices of 1,048,576 make 3, the last of 402,848 bytes. Empty
    // input still gets one slice, because some slice has to end the stream.
    const size_t count = std::max<size_t>(1, (in.size() + budget - 1) / budget);
    std::vector<Bytes> parts(count);
    // Thread `first` takes every `threads`-th slice: with 3 threads and 8 slices, thread 0 does 0,
    // 3 and 6. No lock is needed, as `parts` has its final size and no two threads write the same
    // element.
    auto work = [&](size_t first) {
        for (size_t i = first; i < count; i += size_t(threads)) {
            const size_t begin = i * budget, end = std::min(in.size(), begin + budget);
            // Nothing for the first slice, and otherwise up to 32 KB, or less if fewer bytes lie
            // before the slice.
            const size_t dict = std::min(begin, Window);
            parts[i] = compress(in.data() + begin, end - begin, in.data() + begin - dict, dict,
                                level, i + 1 == count);
        }
    };
    std::vector<std::thread> pool;
    // The calling thread does share 0 itself, so with one thread none is started and the time
    // holds no thread start-up.
    for (int t = 1; t < threads; ++t) pool.emplace_back(work, size_t(t));
    work(0);
    for (std::thread& t : pool) t.join();
    return ZlibWrapped(parts, in);
}

Bytes IgzipWhole(const Bytes& in, int level)
{
    return ZlibWrapped({IgzipRaw(in.data(), in.size(), nullptr, 0, level, true)}, in);
}

// uncompress also verifies the Adler-32. The buffer has exactly the expected size, so a stream
// that yields more fails as well, and one that yields less is caught by `size`.
void CheckInflates(const Bytes& stream, const Bytes& rows, const std::string& what)
{
    Bytes back(rows.size());
    uLongf size = back.size();
    if (uncompress(back.data(), &size, stream.data(), stream.size()) != Z_OK || size != rows.size() ||
        back != rows)
        throw std::runtime_error(what + ": does not inflate to the rows");
}

// Takes a copy because it sorts. An even count averages the middle two: 1, 2, 3, 4 give 2.5.
// `values` must not be empty.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The gap between slowest and fastest in percent of the fastest: 100 ms and 110 ms give 10. A
// fastest time of 0 gives 0 and avoids the division.
double Spread(std::vector<double> values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return *low > 0 ? (*high - *low) / *low * 100 : 0;
}

// CPU time of every thread of the process: on a busy machine it stays near the work done, where
// wall time grows with the load.
double ProcessCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

// Labels to measure (--only, any part of a label); all when empty.
std::vector<std::string> wanted;

// The match is a case-sensitive substring, so "igzip 3" picks both the whole-stream row and the
// sliced one.
bool Wanted(const std::string& label)
{
    return wanted.empty() || std::any_of(wanted.begin(), wanted.end(), [&](const std::string& part) {
               return label.find(part) != std::string::npos;
           });
}

// Runs `compress` over every picture `rounds` times; prints size, median time and spread.
void Measure(const std::string& label, const std::vector<Picture>& set, int rounds,
             const std::function<Bytes(const Bytes&)>& compress, size_t baseline = 0)
{
    if (!Wanted(label)) return;
    std::vector<double> times, cpuTimes;
    size_t total = 0;
    for (int r = 0; r < rounds; ++r) {
        // Restarted in each round, so the printed size is that of one pass over the set and not
        // the sum of all rounds.
        total = 0;
        double ms = 0, cpuMs = 0;
        for (const Picture& p : set) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ProcessCpuMs();
            const Bytes out = compress(p.rows);
            cpuMs += ProcessCpuMs() - cpuStart;
            ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                      .count();
            // Checked after both clocks have been read, so it does not count towards the times,
            // and in the first round alone to keep the run short.
            if (r == 0) CheckInflates(out, p.rows, label + " on " + p.name);
            total += out.size();
        }
        times.push_back(ms);
        cpuTimes.push_back(cpuMs);
    }
    // A total of 900 against a baseline of 1000 prints -10.00 %; without a baseline the column
    // shows zero. The spread is that of the wall times.
    std::printf("| %s | %zu | %+.2f %% | %.0f ms | %.0f ms | %.0f %% |\n", label.c_str(), total,
                baseline ? (double(total) / double(baseline) - 1) * 100 : 0.0, Median(times),
                Median(cpuTimes), Spread(times));
    // Shows a finished row at once even when the output goes to a file or a pipe.
    std::fflush(stdout);
}

void MeasureInflate(const std::vector<Picture>& set, int rounds)
{
    // The filter is tested against this one word and not the labels printed below, so an --only
    // text has to be part of "inflate" to select these two rows.
    if (!Wanted("inflate")) return;
    std::vector<Bytes> streams;
    // Made before any clock starts, so compression does not count. Both libraries then decode the
    // same streams.
    for (const Picture& p : set) streams.push_back(ZlibWhole(p.rows, 6));
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<double> zlibTimes, libdeflateTimes, zlibCpuTimes, libdeflateCpuTimes;
    for (int r = 0; r < rounds; ++r) {
        double zlibMs = 0, libdeflateMs = 0, zlibCpuMs = 0, libdeflateCpuMs = 0;
        for (size_t i = 0; i < set.size(); ++i) {
            Bytes back(set[i].rows.size());
            auto start = std::chrono::steady_clock::now();
            const double cpuStart = ProcessCpuMs();
            uLongf size = back.size();
            if (uncompress(back.data(), &size, streams[i].data(), streams[i].size()) != Z_OK)
                throw std::runtime_error("zlib inflate failed");
            // Ends zlib's time and starts libdeflate's. Both write to the same buffer, which was
            // allocated before the first reading.
            auto mid = std::chrono::steady_clock::now();
            const double cpuMid = ProcessCpuMs();
            size_t got = 0;
            if (libdeflate_zlib_decompress(d, streams[i].data(), streams[i].size(), back.data(),
                                           back.size(), &got) != LIBDEFLATE_SUCCESS ||
                got != back.size())
                throw std::runtime_error("libdeflate inflate failed");
            auto end = std::chrono::steady_clock::now();
            zlibCpuMs += cpuMid - cpuStart;
            libdeflateCpuMs += ProcessCpuMs() - cpuMid;
            zlibMs += std::chrono::duration<double, std::milli>(mid - start).count();
            libdeflateMs += std::chrono::duration<double, std::milli>(end - mid).count();
        }
        zlibTimes.push_back(zlibMs);
        libdeflateTimes.push_back(libdeflateMs);
        zlibCpuTimes.push_back(zlibCpuMs);
        libdeflateCpuTimes.push_back(libdeflateCpuMs);
    }
    libdeflate_free_decompressor(d);
    std::printf("| inflate zlib 6 stream: zlib | | | %.0f ms | %.0f ms | %.0f %% |\n", Median(zlibTimes),
                Median(zlibCpuTimes), Spread(zlibTimes));
    std::printf("| inflate zlib 6 stream: libdeflate | | | %.0f ms | %.0f ms | %.0f %% |\n",
                Median(libdeflateTimes), Median(libdeflateCpuTimes), Spread(libdeflateTimes));
}

}  // namespace

// Pictures are loaded while the arguments are read, before anything is measured. Exceptions from
// loading, number parsing and failed checks on this thread end in the one handler, which prints
// the message and returns 1.
int main(int argc, char** argv)
{
    try {
        int rounds = 5;
        // hardware_concurrency may return 0 when the count is unknown. The minimum of 2 keeps the
        // codec's second row apart from its one-core row by default.
        int threads = int(std::max(2u, std::thread::hardware_concurrency()));
        std::vector<Picture> set;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--rounds" && i + 1 < argc) {
                rounds = std::stoi(argv[++i]);
            } else if (arg == "--only" && i + 1 < argc) {
                wanted.push_back(argv[++i]);
            } else if (arg == "--threads" && i + 1 < argc) {
                threads = std::stoi(argv[++i]);
            } else if (arg == "--synthetic" && i + 2 < argc) {
                const int count = std::stoi(argv[++i]);
                int width = 0, height = 0;
                if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 ||
                    height <= 0)
                    throw std::runtime_error("--synthetic COUNT WIDTHxHEIGHT");
                for (int k = 0; k < count; ++k) set.push_back(SyntheticPhotograph(k, width, height));
            } else {
                // Anything not matched above is taken as a file name, including an option whose
                // value is missing at the end of the line.
                set.push_back(ReadBmpRows(arg));
            }
        }
        if (set.empty()) throw std::runtime_error("no pictures");
        size_t bytes = 0;
        for (const Picture& p : set) bytes += p.rows.size();
        std::printf("%zu pictures, %zu bytes of filtered rows, %d rounds\n\n", set.size(), bytes,
                    rounds);
        std::printf("| compressor | bytes | against zlib 6 | wall | CPU | spread |\n|---|---:|---:|---:|---:|---:|\n");
        // Found in an untimed pass of its own, so the size comparison is there even when --only
        // leaves out the zlib rows.
        const size_t zlib6 = [&] {
            size_t total = 0;
            for (const Picture& p : set) total += ZlibWhole(p.rows, 6).size();
            return total;
        }();
        for (int level : {1, 6, 9})
            Measure("zlib " + std::to_string(level), set, rounds,
                    [level](const Bytes& in) { return ZlibWhole(in, level); }, zlib6);
        for (int level : {1, 3, 6, 9, 12})
            Measure("libdeflate " + std::to_string(level), set, rounds,
                    [level](const Bytes& in) { return LibdeflateWhole(in, level); }, zlib6);
        for (int level : {0, 1, 2, 3})
            Measure("igzip " + std::to_string(level), set, rounds,
                    [level](const Bytes& in) { return IgzipWhole(in, level); }, zlib6);
        for (size_t budget : {size_t(256) << 10, size_t(1) << 20})
            Measure("zlib 6, " + std::to_string(budget >> 10) + " KiB slices primed, 1 thread",
                    set, rounds,
                    [=](const Bytes& in) { return Sliced(in, ZlibRawSlice, 6, budget, 1); },
                    zlib6);
        Measure("igzip 3, 1024 KiB slices primed, 1 thread", set, rounds,
                [=](const Bytes& in) { return Sliced(in, IgzipRaw, 3, size_t(1) << 20, 1); },
                zlib6);
        for (size_t budget : {size_t(256) << 10, size_t(512) << 10, size_t(1) << 20})
            Measure("libdeflate 6, " + std::to_string(budget >> 10) + " KiB slices joined, 1 thread",
                    set, rounds,
                    [=](const Bytes& in) { return Sliced(in, LibdeflateSlice, 6, budget, 1); },
                    zlib6);
        for (int level : {0, 1, 6, 9})
            for (unsigned cores : {1u, unsigned(threads)}) {
                // Built before Measure starts its clocks and kept for all rounds of the row, so
                // setting up the pool is not part of the times.
                TWorkerPool pool(cores);
                Measure("codec at libdeflate " + std::to_string(level) + ", " +
                            std::to_string(cores) + " cores",
                        set, rounds,
                        [&pool, level](const Bytes& in) { return Codec(in, level, pool); }, zlib6);
            }
        MeasureInflate(set, rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "deflate_compare: %s\n", e.what());
        return 1;
    }
    return 0;
}
