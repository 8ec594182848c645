// The entry names of <rered/rered_driver.h> against the driver as built: a name the header
// spells differently from the driver would leave that entry null wherever it is looked up.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <rered/rered_driver.h>

namespace {

#define RERED_ENTRY_NAME(name, type) name,
const std::vector<std::string> headerEntries{RERED_DRIVER_ENTRIES(RERED_ENTRY_NAME)};
#undef RERED_ENTRY_NAME

// The names the driver's version script makes global.
std::set<std::string> ExportedByTheDriver() {
    std::ifstream file(RERED_DRIVER_MAP);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const size_t global = text.find("global:");
    const size_t local = text.find("local:");
    EXPECT_NE(global, std::string::npos);
    EXPECT_NE(local, std::string::npos);
    const std::string names = text.substr(global + 7, local - global - 7);
    const std::regex name(R"(\w+)");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(names.begin(), names.end(), name); it != std::sregex_iterator(); ++it) {
        found.insert(it->str());
    }
    return found;
}

TEST(DriverEntries, EveryNameOfTheHeaderIsAnEntryOfTheBuiltDriver) {
    void *driver = ::dlopen(RERED_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(driver, nullptr) << ::dlerror();
    for (const std::string &name : headerEntries) EXPECT_NE(::dlsym(driver, name.c_str()), nullptr) << name;
    EXPECT_EQ(::dlsym(driver, "NOSUCHENTRY"), nullptr) << "the check can fail";
    ::dlclose(driver);
}

TEST(DriverEntries, TheHeaderNamesEveryExportOnce) {
    const std::set<std::string> distinct(headerEntries.begin(), headerEntries.end());
    EXPECT_EQ(distinct.size(), headerEntries.size()) << "a name listed twice";
    EXPECT_EQ(distinct, ExportedByTheDriver());
}

} // namespace
