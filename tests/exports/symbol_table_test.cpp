// Reads the dynamic symbol table of the built shared library and compares
// it with the export table of the public header.
#include <elf.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "text_match.h"

namespace {

std::string slurp(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The section header table of a 64-bit ELF image; none if it is not one.
std::pair<const Elf64_Shdr*, int> section_headers(const std::string& image)
{
    if (image.size() < sizeof(Elf64_Ehdr))
        return {nullptr, 0};
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64)
        return {nullptr, 0};
    return {reinterpret_cast<const Elf64_Shdr*>(image.data() + eh->e_shoff), eh->e_shnum};
}

// Defined, global or weak, default-visibility symbols of .dynsym.
std::set<std::string> exported_symbols(const std::string& image)
{
    std::set<std::string> out;
    const auto [sh, count] = section_headers(image);
    for (int i = 0; i < count; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM)
            continue;
        const char* strtab = image.data() + sh[sh[i].sh_link].sh_offset;
        const auto* syms = reinterpret_cast<const Elf64_Sym*>(image.data() + sh[i].sh_offset);
        const size_t n = sh[i].sh_size / sizeof(Elf64_Sym);
        for (size_t k = 1; k < n; ++k) {
            const int bind = ELF64_ST_BIND(syms[k].st_info);
            // undefined references and the version node's own absolute symbol are no exports
            if (syms[k].st_shndx == SHN_UNDEF || syms[k].st_shndx == SHN_ABS ||
                (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            if (ELF64_ST_VISIBILITY(syms[k].st_other) != STV_DEFAULT)
                continue;
            out.insert(strtab + syms[k].st_name);
        }
    }
    return out;
}

// Names of .dynsym that a dynamic relocation refers to (.rela.plt jump
// slots, .rela.dyn GOT entries and data words).
std::set<std::string> relocated_symbols(const std::string& image)
{
    std::set<std::string> out;
    const auto [sh, count] = section_headers(image);
    for (int i = 0; i < count; ++i) {
        if (sh[i].sh_type != SHT_RELA && sh[i].sh_type != SHT_REL)
            continue;
        const Elf64_Shdr& symtab = sh[sh[i].sh_link];
        if (symtab.sh_type != SHT_DYNSYM)
            continue;
        const char* strtab = image.data() + sh[symtab.sh_link].sh_offset;
        const auto* syms = reinterpret_cast<const Elf64_Sym*>(image.data() + symtab.sh_offset);
        const size_t entsize = sh[i].sh_type == SHT_RELA ? sizeof(Elf64_Rela) : sizeof(Elf64_Rel);
        const size_t n = sh[i].sh_size / entsize;
        for (size_t k = 0; k < n; ++k) {
            const char* at = image.data() + sh[i].sh_offset + k * entsize;
            const uint64_t info = sh[i].sh_type == SHT_RELA ? reinterpret_cast<const Elf64_Rela*>(at)->r_info
                                                             : reinterpret_cast<const Elf64_Rel*>(at)->r_info;
            const uint32_t sym = ELF64_R_SYM(info);
            if (sym != 0)
                out.insert(strtab + syms[sym].st_name);
        }
    }
    return out;
}

// The exports of the table that the image reaches through a relocation:
// calls a host program's function of the same name could take over.
std::set<std::string> interposable_exports(const std::string& image, const std::set<std::string>& table)
{
    std::set<std::string> out;
    for (const auto& name : relocated_symbols(image))
        if (table.count(name) == 1)
            out.insert(name);
    return out;
}

// The 45 names with their ordinals, from the header's ordinal enum.
std::vector<std::pair<int, std::string>> header_exports()
{
    std::vector<std::pair<int, std::string>> out;
    const std::string text = slurp(TARVENIX_HEADER);
    for (const auto& m : testsupport::all_matches(text, R"(TARVENIX_ORD_(\w+)\s*=\s*(\d+))"))
        out.emplace_back(std::stoi(m[2]), m[1]);
    return out;
}

TEST(Exports, HeaderListsFortyFiveOrdinalsInOrder)
{
    const auto exports = header_exports();
    ASSERT_EQ(exports.size(), 45u);
    for (size_t i = 0; i < exports.size(); ++i)
        EXPECT_EQ(exports[i].first, static_cast<int>(i + 1)) << exports[i].second;
}

TEST(Exports, SharedLibraryExportsExactlyTheTable)
{
    const auto symbols = exported_symbols(slurp(TARVENIX_SO));
    ASSERT_FALSE(symbols.empty()) << "no dynamic symbols read from " << TARVENIX_SO;
    std::set<std::string> table;
    for (const auto& e : header_exports())
        table.insert(e.second);
    for (const auto& s : symbols)
        EXPECT_TRUE(table.count(s) == 1) << "exported but not in the table: " << s;
    for (const auto& name : table)
        EXPECT_TRUE(symbols.count(name) == 1) << "in the table but not exported: " << name;
}

// Every declaration carries its own documentation: the comment right above it
// starts with the export's ordinal, so a new or renumbered export cannot slip
// in undocumented.
TEST(Exports, HeaderDocumentsEveryExportAboveItsDeclaration)
{
    const std::string text = slurp(TARVENIX_HEADER);
    for (const auto& [ordinal, name] : header_exports()) {
        const auto m = testsupport::first_match(text, "TARVENIX_API[^;]*\\b" + name + "\\(");
        ASSERT_TRUE(m) << "no declaration of " << name;
        std::string before = text.substr(0, m.position);
        while (!before.empty() && std::isspace(static_cast<unsigned char>(before.back())))
            before.pop_back();
        ASSERT_TRUE(before.size() >= 2 && before.compare(before.size() - 2, 2, "*/") == 0)
            << name << " has no comment right above it";
        const size_t open = before.rfind("/*");
        ASSERT_NE(open, std::string::npos) << name;
        const std::string start = "/* " + std::to_string(ordinal) + ":";
        EXPECT_EQ(before.compare(open, start.size(), start), 0)
            << name << ": its comment does not start with \"" << start << "\"";
    }
}

TEST(Exports, ManPageListsEveryExport)
{
    const std::string page = slurp(TARVENIX_MAN_PAGE);
    ASSERT_FALSE(page.empty());
    for (const auto& e : header_exports())
        EXPECT_NE(page.find(e.second + "("), std::string::npos) << "tarvenix.3 does not list " << e.second;
}

std::set<std::string> table_names()
{
    std::set<std::string> table;
    for (const auto& e : header_exports())
        table.insert(e.second);
    return table;
}

TEST(Exports, LibraryReachesNoExportThroughARelocation)
{
    const std::string image = slurp(TARVENIX_SO);
    ASSERT_FALSE(relocated_symbols(image).empty()) << "no relocations read from " << TARVENIX_SO;
    const auto hits = interposable_exports(image, table_names());
    for (const auto& name : hits)
        ADD_FAILURE() << "the library calls its export " << name << " through the PLT/GOT";
}

// The same check on a library that does call its own export through the
// PLT: the check is seen to catch it.
TEST(Exports, RelocationCheckCatchesACallThroughThePlt)
{
    const auto hits = interposable_exports(slurp(TARVENIX_PLT_PROBE), table_names());
    EXPECT_EQ(hits, (std::set<std::string>{"outbyte"}));
}

}  // namespace
