/*
 * Covers the way from a schematic part to the pins a contract clause applies to: the lookup query
 * is built from a component, and a clause's roles and name patterns are then resolved to pins.
 * Patterns may hold wildcards, so the matcher is tested by itself before the target test relies on
 * it. No contract store is loaded here; contracts and parts are built by hand or come from the
 * fixture.
 */
#include "design/contract_query.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace AIGraph;

TEST(ContractQuery, QueryCarriesTheSymbol) {
    const Design d = fixture::sensorBoard();
    const ContractStore::PartQuery q = contractQuery(*d.findComponent("U3"));
    EXPECT_EQ(q.libId, "Sensor_Humidity:HDC1080DMBR");
    EXPECT_EQ(q.reference, "U3");
    EXPECT_EQ(q.value, "HDC1080");
    EXPECT_EQ(q.footprint, "Package_SON:WSON-6-1EP_3x3mm_P0.95mm");
    ASSERT_EQ(q.pins.size(), 6u);
    // Each pair holds the pin number first and the name second, and index 3 is the fourth pin.
    EXPECT_EQ(q.pins[3], (std::pair<std::string, std::string>{"4", "NC"}));
}

TEST(ContractQuery, Wildcards) {
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"EN*", "EN", true},     {"EN*", "en", true},     {"EN*", "ENABLE", true}, {"EN*", "PEN", false},
        {"?DA", "SDA", true},    {"?DA", "SSDA", false},  {"*", "", true},         {"?", "", false},
        {"A*B*C", "AxxBxxC", true}, {"A*B*C", "AxxBxx", false}, {"*SHIELD*", "USB_SHIELD1", true},
        {"", "", true},          {"", "X", false},        {"CC?", "CC1", true},    {"CC?", "CC12", false},
    };
    for (const auto& c : cases) EXPECT_EQ(wildcardMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;

    // Many stars against a long near-miss: returns at once instead of trying every split.
    const std::string pattern = std::string(40, '*') + std::string(40, 'a') + "b";
    // The text holds no b, so a matcher that backtracks over each star would try a huge number of
    // splits before giving up.
    EXPECT_FALSE(wildcardMatch(std::string(30, '*') + "a*a*a*a*a*a*a*a*a*a*a*b", std::string(5000, 'a')));
    EXPECT_FALSE(wildcardMatch(pattern, std::string(5000, 'a')));
}

TEST(ContractQuery, ClauseTargets) {
    Component comp = fixture::part("U9", "", "", "", -1,
                                   {{"1", "VIN", "power_in", "+5V"},
                                    {"2", "EN", "input", ""},
                                    {"3", "ENABLE2", "input", "EN2"},
                                    {"3", "DUP", "input", "OTHER"},
                                    {"5", "SDA", "bidirectional", "I2C_SDA"}});
    Contract c;
    c.pins = {{"1", "IN", "power_in", "", "", "", ""},
              {"2", "", "enable", "", "", "", ""},
              {"7", "MISSING", "enable", "", "", "", ""}};
    ContractClause clause;
    // The clause's role order decides the output order: enable puts pin 2 ahead of pin 1, though
    // the contract lists pin 1 first. EN* then meets pin 2 again and adds only pin 3, ?DA adds pin
    // 5, and VIN finds pin 1 already taken.
    clause.roles = {"enable", "power_in"};
    clause.pins = {"EN*", "?DA", "VIN"};

    auto numbers = [](const std::vector<ClauseTarget>& targets) {
        std::string out;
        for (const ClauseTarget& t : targets) out += t.number + "=" + t.name + "@" + t.net + " ";
        return out;
    };
    // Roles first, then names; each number once; a contract pin the part lacks gives nothing; an
    // empty contract name takes the symbol's; two symbol pins of one number give the first.
    EXPECT_EQ(numbers(clauseTargets(comp, c, clause, true)), "2=EN@ 1=IN@+5V 3=ENABLE2@EN2 5=SDA@I2C_SDA ");
    // With the last argument false the name patterns are ignored, so only the role matches remain.
    EXPECT_EQ(numbers(clauseTargets(comp, c, clause, false)), "2=EN@ 1=IN@+5V ");
    clause.roles.clear();
    EXPECT_TRUE(clauseTargets(comp, c, clause, false).empty());
}
