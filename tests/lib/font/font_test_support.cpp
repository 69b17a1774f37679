/*
 * Helpers for the font tests: a temporary directory removed with its contents, a copy of a system
 * font into a test directory, capture of the kvr_mw log, a pixel canvas with guard words around
 * the drawing region, and a PNG writer for dumping pixels. A Canvas allocates guarded memory,
 * fills it, and hands its region to either drawing library through bind() or bindRenderer(). Tests
 * can then check the guards and inspect the result by picture, bounds or count.
 */
#include "font_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "kvr_font.h"
#include "temp_dir.h"
#include "kvr_fontDraw.h"
#include "kvr_mw.h"

namespace fonttest {

const char kSystemFont[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char kFontFileName[] = "DroidSansFallback_OzB.ttf";

TempDir::TempDir() : path_(testsupport::makeTempDir("ozbfont")) {}

// Uses the error_code overload so that a failed removal in a destructor is ignored rather than
// thrown.
TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Creates each prefix ending before a '/', then the whole path; for "/a/b" it makes "/a" then
// "/a/b", since the first search starts at index 1 and skips the leading slash.
bool makeDirs(const std::string& dir)
{
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        // An already existing component is accepted, so repeated calls succeed.
        if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Returns false if the directories, the source font or the destination cannot be opened, or if the
// copy leaves the output stream failed.
bool installFont(const std::string& dir)
{
    if (!makeDirs(dir))
        return false;
    std::ifstream in(kSystemFont, std::ios::binary);
    std::ofstream out(dir + "/" + kFontFileName, std::ios::binary);
    if (!in || !out)
        return false;
    out << in.rdbuf();
    return static_cast<bool>(out);
}

LogCapture::LogCapture()
{
    // Passing this as user data makes sink() append to this object; the destructor unregisters it,
    // so the capture must be destroyed before anything else sets a sink.
    kvr_mw_set_log_sink(&LogCapture::sink, this);
}

LogCapture::~LogCapture()
{
    kvr_mw_set_log_sink(nullptr, nullptr);
}

void LogCapture::sink(int level, const char* line, void* user)
{
    static_cast<LogCapture*>(user)->lines_.emplace_back(level, line);
}

// Matches level and text exactly; a line logged twice is stored twice.
bool LogCapture::contains(int level, const std::string& line) const
{
    for (const auto& l : lines_)
        if (l.first == level && l.second == line)
            return true;
    return false;
}

// One guard row sits above and one below the region, and a stride of 0 means the width: width 4,
// height 2, stride 0 gives 16 words with origin_ at word 4.
Canvas::Canvas(uint32_t width, uint32_t height, uint32_t stride, uint32_t fillValue)
    : width_(width), height_(height), stride_(stride ? stride : width),
      mem_(static_cast<size_t>(height + 2) * stride_, kSentinel), origin_(mem_.data() + stride_)
{
    fill(fillValue);
}

// These run on every fuzz input and drawing test, unoptimised: they walk
// the words by pointer rather than through calls per pixel.
void Canvas::fill(uint32_t value)
{
    // Clamps to the stride so a stride smaller than the width never writes into the next row.
    const uint32_t columns = width_ < stride_ ? width_ : stride_;
    for (uint32_t y = 0; y < height_; ++y) {
        uint32_t* row = origin_ + static_cast<size_t>(y) * stride_;
        for (uint32_t x = 0; x < columns; ++x)
            row[x] = value;
    }
}

void Canvas::bind()
{
    kvr_fontDraw_setDestBuf(origin_);
    kvr_fontDraw_setDestRegion(width_, height_, stride_);
}

void Canvas::bindRenderer()
{
    kvr_font_setDestBuf(origin_);
    kvr_font_setDestRegion(width_, height_, stride_);
}

// Columns from width_ up to stride_ on each row are the only in-row guards, so with stride equal
// to width only the two guard rows are checked.
bool Canvas::guardsIntact() const
{
    // The guard words only: the rows above and below the region and the
    // words past its width on each of its rows.
    const uint32_t* m = mem_.data();
    const size_t begin = stride_, end = begin + static_cast<size_t>(height_) * stride_, size = mem_.size();
    for (size_t i = 0; i < begin; ++i)
        if (m[i] != kSentinel)
            return false;
    for (size_t i = end; i < size; ++i)
        if (m[i] != kSentinel)
            return false;
    for (size_t row = begin; row < end; row += stride_)
        for (size_t i = row + width_; i < row + stride_; ++i)
            if (m[i] != kSentinel)
                return false;
    return true;
}

std::vector<std::string> Canvas::picture(const std::vector<std::pair<uint32_t, char>>& legend) const
{
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < height_; ++y) {
        std::string row;
        for (uint32_t x = 0; x < width_; ++x) {
            // Values absent from the legend show as '?'; if a value appears twice in the legend,
            // the later entry wins.
            char c = '?';
            for (const auto& l : legend)
                if (l.first == at(x, y))
                    c = l.second;
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<uint32_t> Canvas::boundsOf(uint32_t value) const
{
    // Returns a half-open box {x0, y0, x1, y1}: pixels at (2,3) and (5,4) give {2,3,6,5}.
    uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    for (uint32_t y = 0; y < height_; ++y)
        for (uint32_t x = 0; x < width_; ++x)
            if (at(x, y) == value) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    // x1 stays 0 only when no pixel matched, since any match sets it to at least 1.
    if (x1 == 0)
        return {0, 0, 0, 0};
    return {x0, y0, x1, y1};
}

size_t Canvas::count(uint32_t value) const
{
    size_t n = 0;
    for (uint32_t y = 0; y < height_; ++y)
        for (uint32_t x = 0; x < width_; ++x)
            n += at(x, y) == value;
    return n;
}

namespace {

// Reflected CRC-32 as PNG chunks require; the mask 0u - (crc & 1) is all ones when the low bit is
// set, which avoids a branch.
uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put32(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(x >> 24);
    v.push_back(x >> 16);
    v.push_back(x >> 8);
    v.push_back(x);
}

// The length covers only the data, while the CRC covers the type and the data.
void chunk(std::vector<uint8_t>& file, const char type[4], const std::vector<uint8_t>& data)
{
    put32(file, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    put32(file, crc32(body.data(), body.size()));
}

}  // namespace

bool writePng(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height,
              uint32_t stride)
{
    // Filter byte 0 and RGBA per row, kept in stored (uncompressed) deflate
    // blocks: large files, but no compressor needed.
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (width * 4 + 1));
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * stride + x];
            // A word 0xAARRGGBB is written as R, G, B, A.
            raw.push_back(p >> 16);
            raw.push_back(p >> 8);
            raw.push_back(p);
            raw.push_back(p >> 24);
        }
    }
    // zlib header declaring deflate with the lowest compression level.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    // The do-while emits at least one block, so empty pixel data still yields a final block. For
    // 100 bytes it writes 1, 0x64, 0x00, 0x9B, 0xFF.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back(n & 0xFF);
        z.push_back(n >> 8);
        z.push_back(~n & 0xFF);
        z.push_back((~n >> 8) & 0xFF);
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    // The Adler-32 trailer over the uncompressed bytes, stored big-endian.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    // Bit depth 8, colour type 6 (RGBA), and default compression, filter and no interlace.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(file, "IHDR", ihdr);
    chunk(file, "IDAT", z);
    chunk(file, "IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

}  // namespace fonttest
