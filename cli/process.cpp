/*
 * Routes std::cout through a fixed 8192-byte buffer that writes with WriteToStandardOutput and
 * keeps the errno of the first failed write. FinishStandardOutput flushes, reports that reason on
 * standard error, and turns a status of 0 into 1.
 */
#include "process.hpp"

#include "standard_streams.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace korvane {

namespace {

// Standard output's buffer, keeping the reason of the first failed write.
class OutputBuffer : public std::streambuf {
  public:
    OutputBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
    int error() const { return error_; }

  protected:
    // Drains the full buffer first; the character that did not fit goes into the emptied buffer.
    int_type overflow(int_type c) override {
        if (Drain() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain(); }

  private:
    int Drain() {
        const char* at = pbase();
        // After the first error nothing more is written, yet the buffer is still emptied, so later
        // output is dropped.
        while (error_ == 0 && at < pptr()) {
            const std::ptrdiff_t n =
                WriteToStandardOutput(at, static_cast<std::size_t>(pptr() - at));
            // A write of zero bytes counts as EIO, so the loop cannot spin without progress.
            if (n <= 0) error_ = n < 0 ? errno : EIO;
            else at += n;
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return error_ == 0 ? 0 : -1;
    }

    char buffer_[8192];
    int error_ = 0;
};

// Never destroyed: std::cout may still be written to while statics are torn down.
OutputBuffer& output = *new OutputBuffer;

} // namespace

void HoldStandardDescriptors() {
    PrepareStandardStreams();
    std::cout.rdbuf(&output);
    std::atexit(
        [] { std::cout.flush(); }); // for the paths that return without FinishStandardOutput
}

int FinishStandardOutput(int status) {
    std::cout.flush();
    // When std::cout's buffer was replaced, only the stream's own state decides.
    const int error = std::cout.rdbuf() == &output ? output.error() : 0;
    if (std::cout && error == 0) return status;
    std::cerr << "korvane-convert: cannot write standard output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
    // A nonzero status is kept as it was.
    return status == 0 ? 1 : status;
}

} // namespace korvane
