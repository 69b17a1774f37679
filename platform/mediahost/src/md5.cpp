/*
 * Computes the MD5 digest of a byte range and returns it as 32 lowercase hex digits. md5Hex feeds
 * each whole 64-byte block of the input to block, which mixes it into a four-word state. It then
 * pads the leftover bytes with a 0x80 marker and the input's length in bits into one or two final
 * blocks. The digest is the four state words, each written as its four bytes from the lowest, two
 * hex digits per byte.
 */
#include "mediahost/md5.h"

#include <cstring>

namespace mediahost {
namespace {

// The four rounds' functions and a step, written out for each of the 64
// steps (constant shifts and indices): every frame a dump prints is hashed,
// and a loop with table lookups and a branch per step took most of a
// seek-checking run's time, more so under the 32-bit emulator.
inline uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
inline uint32_t roundF(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (~b & d); }
inline uint32_t roundG(uint32_t b, uint32_t c, uint32_t d) { return (d & b) | (~d & c); }
inline uint32_t roundH(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t roundI(uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }
// Adds the round function's value, the message word and the step constant to a, rotates the sum
// left by s and adds b; the caller stores the result in the word it passed as a, which is why each
// group of four lines assigns a, d, c, b in turn.
inline uint32_t step(uint32_t fn, uint32_t a, uint32_t b, uint32_t x, uint32_t k, int s) {
  return b + rotl(a + fn + x + k, s);
}

// Reads the 64 bytes at p as sixteen little-endian words, assembled byte by byte so p needs no
// alignment, and runs all 64 steps on copies of the state words.
void block(uint32_t state[4], const uint8_t* p) {
  uint32_t w[16];
  for (int n = 0; n < 16; ++n)
    w[n] = uint32_t(p[n * 4]) | uint32_t(p[n * 4 + 1]) << 8 | uint32_t(p[n * 4 + 2]) << 16 |
           uint32_t(p[n * 4 + 3]) << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  a = step(roundF(b, c, d), a, b, w[0], 0xd76aa478, 7);
  d = step(roundF(a, b, c), d, a, w[1], 0xe8c7b756, 12);
  c = step(roundF(d, a, b), c, d, w[2], 0x242070db, 17);
  b = step(roundF(c, d, a), b, c, w[3], 0xc1bdceee, 22);
  a = step(roundF(b, c, d), a, b, w[4], 0xf57c0faf, 7);
  d = step(roundF(a, b, c), d, a, w[5], 0x4787c62a, 12);
  c = step(roundF(d, a, b), c, d, w[6], 0xa8304613, 17);
  b = step(roundF(c, d, a), b, c, w[7], 0xfd469501, 22);
  a = step(roundF(b, c, d), a, b, w[8], 0x698098d8, 7);
  d = step(roundF(a, b, c), d, a, w[9], 0x8b44f7af, 12);
  c = step(roundF(d, a, b), c, d, w[10], 0xffff5bb1, 17);
  b = step(roundF(c, d, a), b, c, w[11], 0x895cd7be, 22);
  a = step(roundF(b, c, d), a, b, w[12], 0x6b901122, 7);
  d = step(roundF(a, b, c), d, a, w[13], 0xfd987193, 12);
  c = step(roundF(d, a, b), c, d, w[14], 0xa679438e, 17);
  b = step(roundF(c, d, a), b, c, w[15], 0x49b40821, 22);

  a = step(roundG(b, c, d), a, b, w[1], 0xf61e2562, 5);
  d = step(roundG(a, b, c), d, a, w[6], 0xc040b340, 9);
  c = step(roundG(d, a, b), c, d, w[11], 0x265e5a51, 14);
  b = step(roundG(c, d, a), b, c, w[0], 0xe9b6c7aa, 20);
  a = step(roundG(b, c, d), a, b, w[5], 0xd62f105d, 5);
  d = step(roundG(a, b, c), d, a, w[10], 0x02441453, 9);
  c = step(roundG(d, a, b), c, d, w[15], 0xd8a1e681, 14);
  b = step(roundG(c, d, a), b, c, w[4], 0xe7d3fbc8, 20);
  a = step(roundG(b, c, d), a, b, w[9], 0x21e1cde6, 5);
  d = step(roundG(a, b, c), d, a, w[14], 0xc33707d6, 9);
  c = step(roundG(d, a, b), c, d, w[3], 0xf4d50d87, 14);
  b = step(roundG(c, d, a), b, c, w[8], 0x455a14ed, 20);
  a = step(roundG(b, c, d), a, b, w[13], 0xa9e3e905, 5);
  d = step(roundG(a, b, c), d, a, w[2], 0xfcefa3f8, 9);
  c = step(roundG(d, a, b), c, d, w[7], 0x676f02d9, 14);
  b = step(roundG(c, d, a), b, c, w[12], 0x8d2a4c8a, 20);

  a = step(roundH(b, c, d), a, b, w[5], 0xfffa3942, 4);
  d = step(roundH(a, b, c), d, a, w[8], 0x8771f681, 11);
  c = step(roundH(d, a, b), c, d, w[11], 0x6d9d6122, 16);
  b = step(roundH(c, d, a), b, c, w[14], 0xfde5380c, 23);
  a = step(roundH(b, c, d), a, b, w[1], 0xa4beea44, 4);
  d = step(roundH(a, b, c), d, a, w[4], 0x4bdecfa9, 11);
  c = step(roundH(d, a, b), c, d, w[7], 0xf6bb4b60, 16);
  b = step(roundH(c, d, a), b, c, w[10], 0xbebfbc70, 23);
  a = step(roundH(b, c, d), a, b, w[13], 0x289b7ec6, 4);
  d = step(roundH(a, b, c), d, a, w[0], 0xeaa127fa, 11);
  c = step(roundH(d, a, b), c, d, w[3], 0xd4ef3085, 16);
  b = step(roundH(c, d, a), b, c, w[6], 0x04881d05, 23);
  a = step(roundH(b, c, d), a, b, w[9], 0xd9d4d039, 4);
  d = step(roundH(a, b, c), d, a, w[12], 0xe6db99e5, 11);
  c = step(roundH(d, a, b), c, d, w[15], 0x1fa27cf8, 16);
  b = step(roundH(c, d, a), b, c, w[2], 0xc4ac5665, 23);

  a = step(roundI(b, c, d), a, b, w[0], 0xf4292244, 6);
  d = step(roundI(a, b, c), d, a, w[7], 0x432aff97, 10);
  c = step(roundI(d, a, b), c, d, w[14], 0xab9423a7, 15);
  b = step(roundI(c, d, a), b, c, w[5], 0xfc93a039, 21);
  a = step(roundI(b, c, d), a, b, w[12], 0x655b59c3, 6);
  d = step(roundI(a, b, c), d, a, w[3], 0x8f0ccc92, 10);
  c = step(roundI(d, a, b), c, d, w[10], 0xffeff47d, 15);
  b = step(roundI(c, d, a), b, c, w[1], 0x85845dd1, 21);
  a = step(roundI(b, c, d), a, b, w[8], 0x6fa87e4f, 6);
  d = step(roundI(a, b, c), d, a, w[15], 0xfe2ce6e0, 10);
  c = step(roundI(d, a, b), c, d, w[6], 0xa3014314, 15);
  b = step(roundI(c, d, a), b, c, w[13], 0x4e0811a1, 21);
  a = step(roundI(b, c, d), a, b, w[4], 0xf7537e82, 6);
  d = step(roundI(a, b, c), d, a, w[11], 0xbd3af235, 10);
  c = step(roundI(d, a, b), c, d, w[2], 0x2ad7d2bb, 15);
  b = step(roundI(c, d, a), b, c, w[9], 0xeb86d391, 21);

  // Adding the mixed words to the values the block started from, rather than replacing them,
  // chains each block onto all earlier ones.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

// An empty input reads nothing from data: there are no whole blocks and no tail copy, and the
// single padding block holds only the marker and a zero length.
std::string md5Hex(const uint8_t* data, size_t size) {
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  size_t full = size / 64;
  for (size_t i = 0; i < full; ++i) block(h, data + i * 64);
  // Room for two blocks: the marker and the eight length bytes need nine bytes after the leftover
  // ones, which fit in one block only while fewer than 56 bytes are left.
  uint8_t tail[128] = {0};
  size_t rest = size % 64;
  if (rest) memcpy(tail, data + full * 64, rest);
  tail[rest] = 0x80;
  // For example, 60 bytes leave rest 60, so the marker goes at tail[60], tailLen is 128 and the
  // length fills tail[120..127]; 50 bytes use one block, with the length in tail[56..63].
  size_t tailLen = rest < 56 ? 64 : 128;
  uint64_t bits = uint64_t(size) * 8;
  for (int i = 0; i < 8; ++i) tail[tailLen - 8 + i] = uint8_t(bits >> (8 * i));
  block(h, tail);
  if (tailLen == 128) block(h, tail + 64);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Each word gives its bytes lowest first and each byte its high nibble first, so a word
      // 0x67452301 prints as 01234567.
      uint8_t byte = uint8_t(h[i] >> (8 * j));
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  return out;
}

}  // namespace mediahost
