// The table of misuses in tests/host/misuses.txt against the fake host: it must answer each as
// the header promises, as the compiler's host does inside rustc (tests/host_misuses.rs).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "host/x690_host.h"
#include "tests/core/fake_host.hpp"
#include "tests/core/std_text.hpp"

namespace x690::fake {
namespace {

std::string trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(trim(part));
  return parts;
}

x690_str text(std::string_view value) { return x690_str{value.data(), value.size()}; }

// Runs one program of the table; the statuses by name, space-separated.
std::string run(const std::string& program) {
  std::map<std::string, std::uint32_t> names;
  // An expansion of its own: another generation of handles and another call site.
  FakeHost earlier(kCallSite + 1, 1);
  {
    x690_str message{};
    EXPECT_EQ(
        earlier.vtable().parse(earlier.host()->context, text("1"), &names["earlier"], &message),
        X690_OK);
    EXPECT_EQ(earlier.vtable().call_site(earlier.host()->context, &names["earlier_span"]), X690_OK);
  }
  FakeHost fake;
  const x690_host_vtable& table = fake.vtable();
  void* cx = fake.host()->context;
  std::string statuses;
  for (const std::string& statement : split(program, ';')) {
    std::string bound;
    std::string call = statement;
    if (const std::size_t equals = statement.find('='); equals != std::string::npos) {
      bound = trim(statement.substr(0, equals));
      call = trim(statement.substr(equals + 1));
    }
    const std::size_t open = call.find('(');
    const std::string operation = call.substr(0, open);
    std::vector<std::string> arguments = split(call.substr(open + 1, call.size() - open - 2), ',');
    if (!arguments.empty() && arguments.back().empty()) arguments.pop_back();
    const bool null = !arguments.empty() && arguments.back() == "null";
    if (null) arguments.pop_back();
    std::vector<std::uint32_t> values;
    for (const std::string& argument : arguments) {
      const auto found = names.find(argument);
      values.push_back(found != names.end() ? found->second
                                            : static_cast<std::uint32_t>(std::stoul(argument)));
    }
    std::uint32_t out = 0;
    std::uint32_t* out_ptr = null ? nullptr : &out;
    x690_token token{};
    x690_token* token_ptr = null ? nullptr : &token;
    const std::size_t made = fake.handles_made();
    x690_status status = X690_HOST_FAILURE;
    if (operation == "parse") {
      x690_str message{};
      status = table.parse(cx, text("x (y)"), out_ptr, &message);
    } else if (operation == "parse_with_null_message") {
      status = table.parse(cx, text("x (y)"), &out, nullptr);
    } else if (operation == "open") {
      status = table.open(cx, values.at(0), out_ptr);
    } else if (operation == "next" || operation == "contents") {
      status = table.next(cx, values.at(0), token_ptr);
      out = operation == "next" ? token.span : token.contents;
    } else if (operation == "release") {
      status = table.release(cx, values.at(0));
    } else if (operation == "call_site") {
      status = table.call_site(cx, out_ptr);
    } else if (operation == "make_punct") {
      status = table.make_punct(cx, values.at(0), values.at(1), values.at(2), out_ptr);
    } else if (operation == "make_ident") {
      status = table.make_ident(cx, text("x"), values.at(0), out_ptr);
    } else if (operation == "make_string") {
      status = table.make_string(cx, text("a"), values.at(0), out_ptr);
    } else if (operation == "make_group") {
      status = table.make_group(cx, values.at(0), values.at(1), values.at(2), out_ptr);
    } else if (operation == "make_stream") {
      status = table.make_stream(cx, values.data(), values.size(), out_ptr);
    } else if (operation == "make_stream_of_null") {
      status = table.make_stream(cx, nullptr, values.at(0), out_ptr);
    } else if (operation == "fail") {
      status = table.fail(cx, text("failed"));
    } else {
      ADD_FAILURE() << "unknown operation " << operation;
    }
    if (!statuses.empty()) statuses += ' ';
    statuses += std_view(status_name(status));
    // A refused call that made a handle leaks it: the caller never learns the handle.
    if (status != X690_OK && fake.handles_made() != made) statuses += "+made";
    if (!bound.empty()) names[bound] = out;
  }
  return statuses;
}

TEST(FakeHost, AnswersEveryMisuseAsTheHeaderSays) {
  std::ifstream file(X690_SOURCE_DIR "/tests/host/misuses.txt");
  ASSERT_TRUE(file) << "cannot read tests/host/misuses.txt";
  std::size_t rows = 0;
  for (std::string line; std::getline(file, line);) {
    if (trim(line).empty() || line[0] == '#') continue;
    const std::vector<std::string> columns = split(line, '|');
    ASSERT_EQ(columns.size(), 3u) << line;
    EXPECT_EQ(run(columns[1]), columns[2]) << columns[0];
    ++rows;
  }
  EXPECT_GE(rows, 20u);
}

}  // namespace
}  // namespace x690::fake
