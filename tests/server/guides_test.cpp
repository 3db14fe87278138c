/*
 * Guards the wording and structure of the built-in guides and of what is built from them: the
 * index, the design_board prompt and the prompt list. The guides() list is the shared source, and
 * its order decides the index, the prompt order and the fixed positions used here. Adding, moving
 * or rewording a guide therefore means updating the counts, positions and quoted fragments below.
 */
#include "server/guides.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

TEST(Guides, ElevenInTheirOrderEachOpeningWithATitle) {
    const std::vector<std::string> slugs = {"start_here",  "schematic",        "parts",
                                            "board_and_floorplan", "power_stage", "decoupling",
                                            "routing",     "signal_and_noise", "thermal",
                                            "manufacturing", "review"};
    // Stops the test on a size mismatch, since the loop indexes guides() by the length of slugs.
    ASSERT_EQ(BvMcp::guides().size(), slugs.size());
    for (std::size_t i = 0; i < slugs.size(); ++i) {
        const BvMcp::Guide& g = BvMcp::guides()[i];
        EXPECT_EQ(g.slug, slugs[i]);
        std::string md = g.markdown;
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test.
        EXPECT_EQ(md.rfind("# ", 0), 0u) << g.slug;
        // The leading newline ties the match to the start of a line, and the space after the two
        // marks keeps deeper headings from counting.
        EXPECT_NE(md.find("\n## "), std::string::npos) << g.slug << " has sections";
        EXPECT_EQ(md.back(), '\n') << g.slug;
    }
    // The fields are C strings, so EXPECT_STREQ compares their text and not their addresses.
    // Counting from 0, 6 is routing and 8 is thermal.
    EXPECT_STREQ(BvMcp::guides()[6].title, "Routing to zero");
    EXPECT_STREQ(BvMcp::guides()[8].summary,
                 "Working out power and reading analyze_thermal. After routing.");
}

TEST(Guides, CarryTheirHeadingsAndFixedSentences) {
    // Pairs a guide with fragments that must appear in it byte for byte, in whatever order.
    struct Must {
        const char* slug;
        std::vector<std::string> texts;
    };
    // A heading with a newline on both ends must fill its whole line: "\n## Pinning\n" would not
    // match a longer title that merely starts with that word. The JSON samples and backquoted tool
    // names are matched down to their punctuation, so even a changed space in a guide fails here.
    const Must musts[] = {
        {"start_here",
         {"# Brevant, with you in command\n", "Halvek, the built-in agent, is your co-pilot for bounded jobs",
          "\n## The loop\n", "\n## Working rules\n", "Do not stack five guesses.",
          "UNKNOWN is not a pass.", "\n## Which tool for what\n", "| Need | Tool |",
          "`list_design_tools`", "`job_status`"}},
        {"schematic",
         {"Tangled wires are a defect even with ERC at zero.", "\n## Structure\n",
          "\n## Common circuits\n", "\n## Repeated channels\n", "\n## How to do it here\n",
          "{\"directives\":[{\"parts\":[\"Q2\"],\"place\":\"below\",\"of\":\"Q1\"}]}",
          "Do not exclude to reach zero."}},
        {"parts",
         {"\n## The BOM\n", "\n## Wire and test pads\n", "\n## Numbers to work out before the layout\n",
          "{\"id\":\"R1\",\"name\":\"R\",\"pool_symbol_name\":\"R\",\"value\":\"1k\",\"package\":\"0402 (SMD Passive)\"}",
          "`SolderWirePad_1x01_SMD_3.5x4.5mm`", "`confirm_parts`"}},
        {"board_and_floorplan",
         {"\n## Fix the board first\n", "\n## Place in this order\n", "\n## Pinning\n",
          "{\"1\":[17.26,14.6],\"2\":[18.28,14.6]}", "\n## Repeated channels\n", "\n## Look\n"}},
        {"power_stage",
         {"\n## A half-bridge\n", "\n## Say what it must carry\n",
          "\n## Finding out what it carries\n",
          "A via carries about 1 A at a 30 C rise for a 0.26 mm drill with 20 um plating.",
          "\n## The battery path\n", "\n## The cost of copper\n"}},
        {"decoupling", {"\n## Decoupling\n", "\n## Linear regulators\n", "\n## Switching regulators\n"}},
        {"routing",
         {"\n## Before routing\n", "\n## What gets open wires to zero, roughly in order\n",
          "\n## What does not\n", "\n## The last wires\n"}},
        {"signal_and_noise",
         {"# Signal integrity, power integrity, noise\n", "\n## What to run\n", "\n## analyze_noise\n",
          "\n## High-speed nets\n"}},
        {"thermal",
         {"\n## You supply the power\n", "[{\"ref\":\"Q11\",\"watts\":1.8,\"theta_jc\":0.8,\"max_c\":150}]",
          "\n## Say what it sits in\n", "\n## Reading it\n"}},
        {"manufacturing",
         {"A FAIL is a real problem even with DRC at zero.", "\n## Thick copper\n",
          "\n## When a fine IC and heavy copper share a board\n", "\n## Before ordering\n"}},
        {"review",
         {"\n## Before layout: the circuit\n", "\n## After layout: the board\n", "\n## Report\n"}},
    };
    for (const Must& must : musts) {
        const BvMcp::Guide* g = BvMcp::findGuide(must.slug);
        // Ends the test on an unknown slug before g is dereferenced below.
        ASSERT_NE(g, nullptr) << must.slug;
        for (const std::string& t : must.texts)
            EXPECT_NE(std::string(g->markdown).find(t), std::string::npos) << must.slug << ": " << t;
    }
}

TEST(Guides, StartHereToolTableHasFifteenRows) {
    std::string md = BvMcp::findGuide("start_here")->markdown;
    std::size_t table = md.find("| Need | Tool |");
    ASSERT_NE(table, std::string::npos);
    // Reading starts at the table header, so text before the table cannot affect the count.
    std::istringstream lines(md.substr(table));
    std::string line;
    // Counts the lines after header and rule that begin with "| ". The first other line, or the
    // end of the text, ends the table, so a blank line between rows would cut the count short.
    int rows = 0;
    std::getline(lines, line);  // header
    std::getline(lines, line);  // rule
    while (std::getline(lines, line) && line.rfind("| ", 0) == 0) ++rows;
    EXPECT_EQ(rows, 15);
}

TEST(Guides, FindIsExact) {
    // Compares addresses: findGuide must return the entry inside guides() and not a copy, so
    // guides() has to hand out the same storage on each call.
    EXPECT_EQ(BvMcp::findGuide("start_here"), &BvMcp::guides().front());
    // Covers wrong case, a trailing space, an empty name and the prompt name with its guide_
    // prefix; the lookup does not trim or fold its input.
    for (const char* miss : {"Start_Here", "start_here ", "", "guide_start_here"})
        EXPECT_EQ(BvMcp::findGuide(miss), nullptr) << miss;
}

TEST(Guides, IndexListsEveryGuide) {
    std::string index = BvMcp::guideIndex();
    EXPECT_EQ(index.rfind("Guides (read_guide with `topic`):\n  start_here: The loop, working rules, "
                          "which tool for what. Read this first.\n",
                          0),
              0u);
    // One header line plus one line for each of the 11 guides makes 12. With the final newline
    // checked below, nothing trails after the last entry.
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 12);
    EXPECT_EQ(index.back(), '\n');
}

TEST(Guides, DesignBoardPrompt) {
    // The prompt is this whole guide, a rule, the brief and the closing. The guide already ends in
    // a newline, so "\n---" leaves a blank line before the rule; without it Markdown would read
    // the dashes as underlining a heading.
    const std::string start = BvMcp::findGuide("start_here")->markdown;
    const std::string closing =
        "\n\nStart by reading the design with read_design, then call read_guide for each stage "
        "before you begin it.";
    // An empty brief is replaced by an instruction to ask the person, in place of an empty
    // section.
    EXPECT_EQ(BvMcp::designBoardPrompt(""),
              start + "\n---\n\nThe board to design: ask the person what it must do, its budget "
                      "and its size." + closing);
    EXPECT_EQ(BvMcp::designBoardPrompt("A 4-in-1 ESC."),
              start + "\n---\n\nThe board to design:\n\nA 4-in-1 ESC." + closing);
}

TEST(Guides, PromptShapes) {
    json list = BvMcp::promptsList();
    // design_board comes first, followed by the 11 guides. ASSERT protects the indexing below.
    ASSERT_EQ(list["prompts"].size(), 12u);
    EXPECT_EQ(list["prompts"][0].dump(),
              R"({"arguments":[{"description":"What the board must do, its budget and size.","name":"brief","required":false}],"description":"Design a board in Brevant with this agent in command.","name":"design_board"})");
    for (std::size_t i = 1; i < 12; ++i) {
        // Prompts run one ahead of guides: prompt 7 is guide_routing, which is guides()[6].
        const json& p = list["prompts"][i];
        EXPECT_EQ(p["name"], std::string("guide_") + BvMcp::guides()[i - 1].slug);
        EXPECT_EQ(p["description"], BvMcp::guides()[i - 1].summary);
        // Guide prompts leave the key out altogether; an empty arguments list would fail.
        EXPECT_FALSE(p.contains("arguments"));
    }
    EXPECT_EQ(BvMcp::promptMessage("d", "t").dump(),
              R"({"description":"d","messages":[{"content":{"text":"t","type":"text"},"role":"user"}]})");
}

} // namespace
