/*
 * Maps between a model's place in the list, its name and its device code, using one constant table
 * built at compile time. Entries exposes the whole table, At goes from index to model, and IndexOf
 * goes from name to index by a linear search. The order of the rows is therefore part of the
 * contract: inserting or moving a row changes the index of every row it shifts. Static assertions
 * reject a malformed table when it is compiled, so the lookups do no checks of the data
 * themselves.
 */
#include "image/chip_model_table.h"

#include <algorithm>
#include <array>

namespace tessaline::image {
namespace {

// In the order the window lists them: the list index is what selects a model.
constexpr std::array<ChipModel, ChipModelTable::kCount> kModels = {{
    {"C8051F000", 0x00},   {"C8051F001", 0x02},   {"C8051F002", 0x04},   {"C8051F005", 0x16},
    {"C8051F006", 0x17},   {"C8051F007", 0x18},   {"C8051F010", 0x01},   {"C8051F011", 0x03},
    {"C8051F012", 0x05},   {"C8051F015", 0x19},   {"C8051F016", 0x1A},   {"C8051F017", 0x1B},
    {"C8051F018", 0x24},   {"C8051F019", 0x25},   {"C8051F020", 0x1C},   {"C8051F021", 0x1D},
    {"C8051F022", 0x1E},   {"C8051F023", 0x1F},   {"C8051F040", 0x30},   {"C8051F041", 0x31},
    {"C8051F042", 0x32},   {"C8051F043", 0x33},   {"C8051F044", 0x34},   {"C8051F045", 0x35},
    {"C8051F046", 0x36},   {"C8051F047", 0x37},   {"C8051F060", 0x40},   {"C8051F061", 0x41},
    {"C8051F062", 0x42},   {"C8051F063", 0x43},   {"C8051F064", 0x44},   {"C8051F065", 0x45},
    {"C8051F066", 0x46},   {"C8051F067", 0x47},   {"C8051F120", 0x48},   {"C8051F121", 0x49},
    {"C8051F122", 0x4A},   {"C8051F123", 0x4B},   {"C8051F124", 0x4C},   {"C8051F125", 0x4D},
    {"C8051F126", 0x4E},   {"C8051F127", 0x4F},   {"C8051F130", 0x6B},   {"C8051F131", 0x6C},
    {"C8051F132", 0x6D},   {"C8051F133", 0x6E},   {"C8051F206", 0x08},   {"C8051F220", 0x0E},
    {"C8051F221", 0x0F},   {"C8051F226", 0x10},   {"C8051F227", 0x11},   {"C8051F230", 0x12},
    {"C8051F231", 0x13},   {"C8051F236", 0x14},   {"C8051F300", 0x20},   {"C8051F301", 0x21},
    {"C8051F302", 0x22},   {"C8051F303", 0x23},   {"C8051F304", 0x26},   {"C8051F305", 0x27},
    {"C8051F310", 0x50},   {"C8051F311", 0x51},   {"C8051F312", 0x52},   {"C8051F313", 0x53},
    {"C8051F314", 0x7B},   {"C8051F315", 0x7C},   {"C8051F316", 0x38},   {"C8051F317", 0x39},
    {"C8051F320", 0x58},   {"C8051F321", 0x59},   {"C8051F326", 0x54},   {"C8051F327", 0x55},
    {"C8051F330", 0x60},   {"C8051F331", 0x61},   {"C8051F332", 0x2C},   {"C8051F333", 0x2D},
    {"C8051F334", 0x2E},   {"C8051F335", 0x2F},   {"C8051F340", 0x7D},   {"C8051F341", 0x7E},
    {"C8051F342", 0x7F},   {"C8051F343", 0x80},   {"C8051F344", 0x81},   {"C8051F345", 0x82},
    {"C8051F346", 0x83},   {"C8051F347", 0x84},   {"C8051F350", 0x62},   {"C8051F351", 0x63},
    {"C8051F352", 0x64},   {"C8051F353", 0x65},   {"C8051F360", 0x3A},   {"C8051F361", 0x3B},
    {"C8051F362", 0x3C},   {"C8051F363", 0x3D},   {"C8051F364", 0x3E},   {"C8051F365", 0x3F},
    {"C8051F366", 0x5F},   {"C8051F367", 0x79},   {"C8051F368", 0x7A},   {"C8051F369", 0x9D},
    {"C8051F410", 0x67},   {"C8051F411", 0x68},   {"C8051F412", 0x69},   {"C8051F413", 0x6A},
    {"C8051F520IM", 0x8B}, {"C8051F521IM", 0x8C}, {"C8051F523IM", 0x8D}, {"C8051F524IM", 0x8E},
    {"C8051F526IM", 0x8F}, {"C8051F527IM", 0x90}, {"C8051F530IM", 0x91}, {"C8051F530IT", 0x97},
    {"C8051F531IM", 0x92}, {"C8051F531IT", 0x98}, {"C8051F533IM", 0x93}, {"C8051F533IT", 0x99},
    {"C8051F534IM", 0x94}, {"C8051F534IT", 0x9A}, {"C8051F536IM", 0x95}, {"C8051F536IT", 0x9B},
    {"C8051F537IM", 0x96}, {"C8051F537IT", 0x9C}, {"C8051F920", 0xB1},   {"C8051F921", 0xB2},
    {"C8051F930", 0x56},   {"C8051F931", 0x5E},   {"C8051T600GM", 0x85}, {"C8051T600GS", 0x86},
    {"C8051T601GM", 0xAA}, {"C8051T601GS", 0xAB}, {"C8051T602GM", 0x87}, {"C8051T602GS", 0x88},
    {"C8051T603GM", 0xAC}, {"C8051T603GS", 0xAD}, {"C8051T604GM", 0x89}, {"C8051T604GS", 0x8A},
    {"C8051T605GM", 0xAE}, {"C8051T605GS", 0xAF}, {"T610-GQ", 0xA0},     {"T611-GQ", 0xA1},
    {"T612-GQ", 0xA2},     {"T613-GQ", 0xA3},     {"T614-GQ", 0xA4},     {"T615-GQ", 0xA5},
    {"T616-GQ", 0xA6},
}};

// Marks each code as seen and stops at the first repeat. The array has 256 slots because a
// one-byte code can index no further.
constexpr bool CodesDistinct() {
  std::array<bool, 256> seen{};
  for (const ChipModel& m : kModels) {
    if (seen[m.deviceCode]) return false;
    seen[m.deviceCode] = true;
  }
  return true;
}
static_assert(CodesDistinct(), "two models share a device code");
// The limits follow the present rows: "T610-GQ" has 7 characters, "C8051F520IM" has 11, and the
// highest code is 0xB2. A longer name or a higher code needs them widened. They also catch a row
// missing against kCount, because the array would then end in an entry with an empty name.
static_assert(std::all_of(kModels.begin(), kModels.end(), [](const ChipModel& m) {
  return m.modelName.size() >= 7 && m.modelName.size() <= 11 && m.deviceCode <= 0xB2;
}));

// Changes ASCII letters only and ignores the locale, so 'Q' becomes 'q' while digits and '-' stay
// as they are.
constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first: this form of std::equal takes no end for `b` and would read
  // past a shorter one. It also rules out prefix matches.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace

std::span<const ChipModel> ChipModelTable::Entries() { return kModels; }

std::optional<ChipModel> ChipModelTable::At(int index) {
  // The negative test comes before the cast because the size comparison is unsigned.
  if (index < 0 || static_cast<std::size_t>(index) >= kModels.size()) return std::nullopt;
  // Returns a copy, whose name still views a string literal and so stays valid for the whole
  // program.
  return kModels[static_cast<std::size_t>(index)];
}

// The full name is needed, suffix included: "c8051f005" gives 3, but "C8051F520" gives nothing
// because the table lists "C8051F520IM".
std::optional<int> ChipModelTable::IndexOf(std::string_view modelName) {
  const auto it = std::find_if(kModels.begin(), kModels.end(), [&](const ChipModel& m) {
    return EqualIgnoringCase(m.modelName, modelName);
  });
  if (it == kModels.end()) return std::nullopt;
  // The distance from the first row is the same index that At accepts, so passing it there returns
  // the matched model.
  return static_cast<int>(it - kModels.begin());
}

}  // namespace tessaline::image
