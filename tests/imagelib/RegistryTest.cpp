/*
 * Tests the registry of format handlers: the joined save filter of the built-in handlers, lookup
 * of savers and loaders by extension, how the list grows while keeping handler pointers, and the
 * looser extension test of the plug-in handler. Two test doubles answer fixed filter strings, one
 * as a plain handler and one as a plug-in handler, so registries can be built without real
 * modules. The last tests cover the helpers that split filter text into description–pattern pairs
 * and that order entries by description.
 */
#include "formats/ImageLibrary.h"
#include "imagelib/BitmapLoaders.h"
#include "imagelib/ImageDLLLoader.h"

#include "support/ExceptionText.h"

#include <gtest/gtest.h>

using namespace kv;
using kvtest::MessageOf;

namespace {
// A handler whose load filter is the given text; everything else comes from TBitmapLoader.
class FixedFilterLoader : public TBitmapLoader {
public:
    explicit FixedFilterLoader(std::string filter) : filter_(std::move(filter)) {}
    std::string GetLoadFilter() override { return filter_; }

private:
    std::string filter_;
};

// A plug-in handler answering as it does once modules offering these filters
// are loaded (the joined filters of real modules are tested with the loader).
class LoadedPlugins : public TImageDLLLoader {
public:
    LoadedPlugins(std::vector<std::string> load, std::vector<std::string> save)
        : load_(Joined(load)), save_(Joined(save)) {}
    std::string GetLoadFilter() override { return load_; }
    std::string GetSaveFilter() override { return save_; }

private:
    // Puts a bar between filters and none at either end: {"a", "b"} gives "a|b".
    static std::string Joined(const std::vector<std::string>& filters) {
        std::string joined;
        for (const auto& filter : filters)
            joined += (joined.empty() ? "" : "|") + filter;
        return joined;
    }
    std::string load_, save_;
};
} // namespace

TEST(Registry, TheSevenBuiltInEntriesInSortedOrder) {
    InitializeImageLibrary();
    // Descriptions come out alphabetically while Items keeps its own order, as the indices in the
    // next test show: JPEG is first here but Items[1] there.
    EXPECT_EQ(BitmapLoaders().GetSaveFilter(), "Joint Picture Expert Group (*.jpg)|*.jpg|"
                                               "Multiple-image Network Graphics (*.mng)|*.mng|"
                                               "Portable Network Graphics (*.png)|*.png|"
                                               "Windows bitmap (*.bmp)|*.bmp|"
                                               "Windows enhanced metafile (*.emf)|*.emf|"
                                               "Windows metafile (*.wmf)|*.wmf|"
                                               "Zsoft Paintbrush (*.pcx)|*.pcx");
}

TEST(Registry, FindSaverAndFindLoader) {
    InitializeImageLibrary();
    auto& registry = BitmapLoaders();
    ASSERT_EQ(registry.Count, 7);
    // Found by FindLoader("HIP") but refused by FindSaver("HIPS"), so this entry only loads and is
    // absent from the save filter.
    TBitmapLoader* jpeg = registry.Items[1];
    TBitmapLoader* hips = registry.Items[3];
    EXPECT_EQ(registry.FindSaver("jpeg"), jpeg);
    EXPECT_EQ(registry.FindSaver("JPG"), jpeg);
    // JPE is accepted for loading only.
    EXPECT_EQ(registry.FindLoader("JPE"), jpeg);
    EXPECT_EQ(MessageOf([&] { registry.FindSaver("JPE"); }), "Unsupported file format: JPE");
    EXPECT_EQ(MessageOf([&] { registry.FindSaver("HIPS"); }), "Unsupported file format: HIPS");
    EXPECT_EQ(registry.FindLoader("HIP"), hips);
    EXPECT_EQ(MessageOf([&] { registry.FindSaver(""); }), "Unsupported file format: ");
    EXPECT_EQ(MessageOf([&] { registry.FindSaver("DIB"); }), "Unsupported file format: DIB");
    EXPECT_EQ(registry.FindSaver("bmp"), registry.Items[4]);
}

TEST(Registry, AddGrowsByFiveAndKeepsReferences) {
    TBitmapLoaders registry;
    std::vector<std::unique_ptr<FixedFilterLoader>> handlers;
    for (int i = 0; i < 6; ++i) {
        handlers.push_back(std::make_unique<FixedFilterLoader>("X (*.x" + std::to_string(i) +
                                                               ")|*.x" + std::to_string(i)));
        registry.Add(handlers.back().get());
        // Capacity rises by five only when full: 5 for the first five handlers, 10 at the sixth.
        EXPECT_EQ(registry.Capacity, i < 5 ? 5 : 10);
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(registry.Items[i], handlers[i].get());
    EXPECT_EQ(registry.FindSaver("X5"), handlers[5].get());
}

TEST(Registry, PluginHandlerUsesTheSubstringTestAndComesFirst) {
    LoadedPlugins plugins({"JPEG 2000 (*.jp2)|*.jp2"},
                          {"JPEG 2000 (*.jp2)|*.jp2", "My bitmap (*.bmp)|*.bmp"});
    // A non-empty extension matches when it occurs inside the filter text, so JP and J match; the
    // empty extension is refused.
    EXPECT_TRUE(plugins.CanSave("JP2"));
    EXPECT_TRUE(plugins.CanSave("JP"));
    EXPECT_TRUE(plugins.CanSave("J"));
    EXPECT_FALSE(plugins.CanSave(""));
    // BMP appears only in the save filter.
    EXPECT_FALSE(plugins.CanLoad("BMP"));

    FixedFilterLoader bmp("Windows bitmap (*.bmp)|*.bmp");
    TBitmapLoaders registry;
    registry.Add(&plugins);
    registry.Add(&bmp);
    // Both handlers accept BMP; the plug-in, added first, is the one returned.
    EXPECT_EQ(registry.FindSaver("BMP"), &plugins) << "a module's *.bmp takes BMP saving away";
    EXPECT_EQ(registry.GetSaveFilter(),
              "JPEG 2000 (*.jp2)|*.jp2|My bitmap (*.bmp)|*.bmp|Windows bitmap (*.bmp)|*.bmp");
}

TEST(Registry, SplitFilterPairs) {
    struct Case {
        std::string text;
        std::vector<std::string> pairs;
    };
    // Pairs are cut at every second bar; text without a bar is one pair, an empty text gives none,
    // and a trailing bar stays on the last pair.
    const Case cases[] = {
        {"", {}},
        {"no bar", {"no bar"}},
        {"A (*.a)|*.a", {"A (*.a)|*.a"}},
        {"A (*.a)|*.a|B (*.b)|*.b;*.bb", {"A (*.a)|*.a", "B (*.b)|*.b;*.bb"}},
        {"A (*.a)|*.a|", {"A (*.a)|*.a|"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> list;
        SplitFilterPairs(c.text, list);
        EXPECT_EQ(list, c.pairs) << c.text;
    }
}

TEST(Registry, TrailingBarIsNotDoubledWhenJoining) {
    FixedFilterLoader a("A (*.a)|*.a|");
    FixedFilterLoader b("B (*.b)|*.b");
    TBitmapLoaders registry;
    registry.Add(&b);
    registry.Add(&a);
    // a comes before b although added after it, and its trailing bar is not followed by a second
    // one.
    EXPECT_EQ(registry.GetSaveFilter(), "A (*.a)|*.a|B (*.b)|*.b");
}

TEST(Registry, WordSortOrder) {
    // Case does not count; hyphens and apostrophes weigh less than letters.
    EXPECT_LT(CompareFilterEntries("apple", "Banana"), 0);
    // Multiple-image sorts first because its hyphen weighs less than the x of Multiplex.
    EXPECT_LT(CompareFilterEntries("Multiple-image", "Multiplex"), 0);
    // "coop" and "co-op" stay together between their neighbours.
    for (const char* word : {"coop", "co-op"}) {
        EXPECT_LT(CompareFilterEntries("cone", word), 0);
        EXPECT_LT(CompareFilterEntries(word, "cop"), 0);
    }
    // Swapping the arguments must flip the sign for this pair, the one where hyphen weighting
    // could make the order disagree with itself.
    EXPECT_EQ(-CompareFilterEntries("coop", "co-op") > 0,
              CompareFilterEntries("co-op", "coop") > 0);
    EXPECT_LT(CompareFilterEntries("it's", "its x"), 0);
    // A digit sorts before a letter.
    EXPECT_LT(CompareFilterEntries("A 1", "A b"), 0);
    // A module's description may start with a byte above 127 (an accented
    // letter): it sorts after every ASCII letter and digit.
    EXPECT_LT(CompareFilterEntries("Zsoft Paintbrush", std::string("\xC9") + "clair"), 0);
    // Even a digit sorts before a byte above 127.
    EXPECT_LT(CompareFilterEntries("1", "\xC9"), 0);
    EXPECT_EQ(CompareFilterEntries("same", "same"), 0);
}
