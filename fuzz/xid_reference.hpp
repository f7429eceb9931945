// XID_Start and XID_Continue read from Unicode's DerivedCoreProperties.txt when a fuzzer starts,
// and the reserved code points from the DerivedAge.txt beside it, by a line reader of its own: a
// second route to the classes that tools/gen_unicode_tables.py compiles into the core, sharing
// nothing with it but the data files.
#ifndef X690_FUZZ_XID_REFERENCE_HPP_
#define X690_FUZZ_XID_REFERENCE_HPP_

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace x690::reference {

class XidClasses {
 public:
  static constexpr char32_t kCodePoints = 0x110000;

  // Reads every "<first>[..<last>] ; <property>" line of `path` for the two properties, and every
  // code point DerivedAge.txt beside it names as assigned. Stops the run with a message when a
  // file cannot be read or states nothing it looks for.
  [[nodiscard]] static XidClasses load(const char* path) {
    std::ifstream data(path);
    if (!data) stop("cannot read", path);
    XidClasses classes;
    std::string line;
    const std::string age_path =
        std::string(path).substr(0, std::string(path).rfind('/') + 1) + "DerivedAge.txt";
    std::ifstream ages(age_path);
    if (!ages) stop("cannot read", age_path.c_str());
    std::size_t ages_read = 0;
    while (std::getline(ages, line)) {
      const std::string fields = line.substr(0, line.find('#'));
      if (fields.find(';') == std::string::npos) continue;
      const auto [first, last] = read_range(fields, age_path.c_str());
      for (unsigned long c = first; c <= last; ++c) classes.assigned_[c] = true;
      ++ages_read;
    }
    if (ages_read == 0) stop("names no code point", age_path.c_str());
    while (std::getline(data, line)) {
      if (classes.version.empty() && line.rfind("# DerivedCoreProperties-", 0) == 0) {
        classes.version = line.substr(2);
      }
      const std::string fields = line.substr(0, line.find('#'));
      const std::size_t semicolon = fields.find(';');
      if (semicolon == std::string::npos) continue;
      std::vector<bool>* set = nullptr;
      const std::string property = trimmed(fields.substr(semicolon + 1));
      if (property == "XID_Start") set = &classes.start_;
      if (property == "XID_Continue") set = &classes.continue_;
      if (set == nullptr) continue;
      const auto [first, last] = read_range(fields, path);
      for (unsigned long c = first; c <= last; ++c) (*set)[c] = true;
      ++classes.lines_read_;
    }
    if (classes.lines_read_ == 0) stop("states no XID_Start or XID_Continue line", path);
    return classes;
  }

  [[nodiscard]] bool is_start(char32_t c) const { return c < kCodePoints && start_[c]; }
  [[nodiscard]] bool is_continue(char32_t c) const { return c < kCodePoints && continue_[c]; }
  // No line of DerivedAge.txt names it: noncharacters, surrogates and private use all have one.
  [[nodiscard]] bool is_reserved(char32_t c) const { return c < kCodePoints && !assigned_[c]; }

  // The file's name as its first line gives it, "DerivedCoreProperties-15.0.0.txt".
  std::string version;

 private:
  XidClasses() : start_(kCodePoints), continue_(kCodePoints), assigned_(kCodePoints) {}

  struct Range {
    unsigned long first;
    unsigned long last;
  };

  // The "<first>[..<last>]" that starts `fields`, a line of `path`.
  static Range read_range(const std::string& fields, const char* path) {
    char* end = nullptr;
    const unsigned long first = std::strtoul(fields.c_str(), &end, 16);
    unsigned long last = first;
    if (end[0] == '.' && end[1] == '.') last = std::strtoul(end + 2, &end, 16);
    if (last < first || last >= kCodePoints) stop("has a range it cannot read in", path);
    return {first, last};
  }

  [[noreturn]] static void stop(const char* problem, const char* path) {
    std::fprintf(stderr, "xid reference: %s: %s (Debian package unicode-data)\n", path, problem);
    std::exit(1);
  }

  static std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
  }

  std::vector<bool> start_;
  std::vector<bool> continue_;
  std::vector<bool> assigned_;
  std::size_t lines_read_ = 0;
};

}  // namespace x690::reference

#endif  // X690_FUZZ_XID_REFERENCE_HPP_
