/*
 * Reads and writes whole files, splits the tests' tab-separated tables into rows of fields, undoes
 * escapes, and builds run_params from argument text the way the tool does. read_table gets its
 * text through read_file. params_from hands parse_run_params an array of pointers into a local
 * vector, valid only until that call returns.
 */
#include "test_files.h"

#include <fstream>
#include <sstream>

namespace init_bicluster {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::vector<std::vector<std::string>> read_table(const std::string& name) {
  std::istringstream lines(read_file(std::string(TEST_DATA_DIR) + "/" + name));
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Each row starts with one empty field and each tab opens another, so "a\t\tb" gives three
    // fields with an empty middle one.
    std::vector<std::string>& fields = rows.emplace_back(1);
    for (const char c : line) {
      if (c == '\t') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
  }
  return rows;
}

std::string unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash ending the text is kept as is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
    } else if (const char kind = text[++i]; kind == 'x') {
      bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      bytes += kind == 'n' ? '\n' : kind == 'r' ? '\r' : kind;
    }
  }
  return bytes;
}

std::vector<int64_t> numbers_of(const std::string& text) {
  std::istringstream fields(text);
  std::vector<int64_t> numbers;
  // Reading stops at the first field that is not a number.
  for (int64_t number; fields >> number;) numbers.push_back(number);
  return numbers;
}

run_params params_from(const std::string& numbers, const std::string& output) {
  std::istringstream fields(numbers);
  std::vector<std::string> texts(7);
  // Fields beyond those given stay empty strings.
  for (std::string& text : texts) fields >> text;
  texts.push_back(output);
  std::vector<const char*> arguments;
  for (const std::string& text : texts) arguments.push_back(text.c_str());
  return parse_run_params(arguments.data());
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

}  // namespace init_bicluster
