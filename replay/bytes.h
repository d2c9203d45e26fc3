/*
 * Turns numbers and strings into a compact byte string and back. Writer and reader mirror each
 * other call for call: nothing in the bytes tells types apart, so values must be read in the order
 * and with the types they were written. Failure in the reader is sticky, which lets a caller read
 * a whole group of fields and check Failed() once before trusting them.
 */
#pragma once
// Little-endian bytes and variable-length integers for the replay format. The reader never
// reads past its end: a short or malformed input leaves it failed, and every read after
// answers zero.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ak::replay {

class ByteWriter {
 public:
  void U8(uint8_t v) { out_ += static_cast<char>(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Float(float v) { U32(std::bit_cast<uint32_t>(v)); }
  void Double(double v) { U64(std::bit_cast<uint64_t>(v)); }
  // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
  void Var(uint64_t v) {
    while (v >= 0x80) {
      U8(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    U8(static_cast<uint8_t>(v));
  }
  // Zigzag keeps small negatives short by putting the sign in the lowest bit: 0, -1, 1, -2 become
  // 0, 1, 2, 3.
  void SignedVar(int64_t v) { Var((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
  void Text(std::string_view s) {
    Var(s.size());
    out_ += s;
  }
  const std::string& Bytes() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view in) : in_(in) {}

  bool Failed() const { return failed_; }
  bool AtEnd() const { return pos_ == in_.size(); }
  size_t Left() const { return in_.size() - pos_; }
  void Fail() { failed_ = true; }

  uint8_t U8() {
    if (failed_ || pos_ >= in_.size()) {
      failed_ = true;
      return 0;
    }
    return static_cast<uint8_t>(in_[pos_++]);
  }
  uint16_t U16() {
    uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
  uint32_t U32() {
    uint32_t v = 0;
    // If the input ends partway, the bytes already read stay in the value, so a nonzero answer
    // does not prove success.
    for (int i = 0; i < 4; ++i) v |= uint32_t{U8()} << (8 * i);
    return v;
  }
  uint64_t U64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{U8()} << (8 * i);
    return v;
  }
  float Float() { return std::bit_cast<float>(U32()); }
  double Double() { return std::bit_cast<double>(U64()); }
  uint64_t Var() {
    uint64_t v = 0;
    // A failed U8 answers 0, which has no continuation bit, so the loop also ends when the input
    // runs out.
    for (int shift = 0; shift < 64; shift += 7) {
      uint8_t b = U8();
      v |= uint64_t{b & 0x7Fu} << shift;
      if (!(b & 0x80)) return v;
    }
    failed_ = true;  // more than ten bytes: not a number this format writes
    return 0;
  }
  int64_t SignedVar() {
    uint64_t v = Var();
    // Undoes the zigzag: 5 gives 2 ^ -1, which is -3.
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
  }
  // A length-prefixed string of at most `maxSize` bytes.
  std::string Text(size_t maxSize) {
    uint64_t n = Var();
    // The length is checked against what is left before the string is built, so a false length
    // cannot cause a huge allocation.
    if (failed_ || n > maxSize || n > Left()) {
      failed_ = true;
      return {};
    }
    std::string s(in_.substr(pos_, n));
    pos_ += n;
    return s;
  }

 private:
  std::string_view in_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace ak::replay
