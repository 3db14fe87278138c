#include "design/contract_query.h"
#include "design/contract_texts.h"
#include "design/contracts.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace AIGraph;

// Readers resolve parts and read the matched contracts in place while another thread rewrites
// the contract file and the overlay and reloads the store. Run under ThreadSanitizer to see
// that no reload frees or changes what a reader still holds.
TEST(ContractThreads, ReadersKeepTheirGenerationWhileTheStoreReloads) {
    fixture::TempDir dir;
    ::setenv("BREVANT_LIBRARY_CACHE", dir.path.c_str(), 1);
    const std::string published = fixture::kContractsJson;
    dir.write("contracts/contracts.json", published);
    dir.write("contracts/local_contracts.json", fixture::kOverlayJson);

    ContractStore store;
    ASSERT_TRUE(store.loadDefault());
    const Design design = fixture::sensorBoard();

    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            long local = 0;
            while (!done.load()) {
                for (const Component& c : design.components) {
                    const ContractMatch m = store.resolve(contractQuery(c));
                    if (!m.contract) continue;
                    // Read the whole contract after the lock of the lookup is gone.
                    size_t bytes = m.contract->id.size() + m.contract->name.size();
                    for (const ContractPin& p : m.contract->pins) bytes += p.number.size() + p.role.size();
                    for (const ContractClause& cl : m.contract->rules) bytes += cl.kind.size() + cl.pins.size();
                    local += bytes > 0;
                }
                // One generation for a whole call.
                const ContractStore::Generation gen = store.snapshot();
                const ContractMatch own = gen->resolve("Regulator_Switching:TPS62130", "U1");
                if (gen->loaded()) {
                    EXPECT_NE(own.contract, nullptr);
                }
                if (r == 3) store.reloadIfStale();  // as every tool call does through the shared store
                if (r % 2 == 0) local += describeContract(design, store, "U1").size() > 0;
                else local += checkComponent(design, store, "U3").size() > 0;
            }
            reads += local;
        });
    }

    std::thread writer([&] {
        for (int i = 0; i < 40; ++i) {
            // Alternate sizes so every rewrite changes the stamp.
            dir.write("contracts/contracts.json", i % 2 ? published : published + std::string(i % 7 + 1, ' '));
            if (i % 5 == 0) dir.write("contracts/local_contracts.json", std::string(fixture::kOverlayJson) + std::string(i % 3 + 1, '\n'));
            if (i % 9 == 4) dir.write("contracts/contracts.json", "{ not json");
            store.reloadIfStale();
        }
        done = true;
    });
    writer.join();
    for (std::thread& t : readers) t.join();
    ::unsetenv("BREVANT_LIBRARY_CACHE");
    EXPECT_GT(reads.load(), 0);
    store.reloadIfStale();
    EXPECT_TRUE(store.loaded());
}
