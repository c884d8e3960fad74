#pragma once
// A main window on the headless backends: a virtual screen, a scripted set of
// dialogs, an in-memory clipboard and a window host that replays mouse
// scripts. Every test ends by checking that the script and the run agreed
// (no dialog without an answer, no answer left over, no overlay script left).
#include "formats/ImageLibrary.h"
#include "platform/headless/HeadlessPlatform.h"
#include "shell/MainForm.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kvtest {

// A random picture as a capture arrives: a device-dependent bitmap. The seed
// is part of the test's name or message, so a failure can be repeated.
inline std::unique_ptr<plat::TBitmap> RandomPicture(int32_t w, int32_t h, uint32_t seed) {
    auto bitmap = std::make_unique<plat::TBitmap>();
    bitmap->SetSize(w, h);
    std::mt19937 rng(seed);
    std::vector<uint8_t> bgrx(size_t(w) * h * 4);
    for (size_t i = 0; i < bgrx.size(); ++i)
        bgrx[i] = i % 4 == 3 ? 0 : uint8_t(rng());
    bitmap->WriteBGRX(0, 0, w, h, bgrx.data());
    return bitmap;
}

// R, G, B of every pixel, top row first.
inline std::vector<uint8_t> RgbOf(const plat::TBitmap& bitmap) {
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const plat::TColor c = bitmap.GetPixelColor(x, y);
            rgb.insert(rgb.end(), {plat::GetRValue(c), plat::GetGValue(c), plat::GetBValue(c)});
        }
    return rgb;
}

// R, G, B of a rectangle of the virtual screen.
inline std::vector<uint8_t> RgbOf(const plat::headless::TVirtualScreen& screen,
                                  const plat::TRect& r) {
    std::vector<uint8_t> rgb;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) {
            const plat::TColor c = screen.Pixel(x, y);
            rgb.insert(rgb.end(), {plat::GetRValue(c), plat::GetGValue(c), plat::GetBValue(c)});
        }
    return rgb;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::InitializeImageLibrary();
        // The save dialog's first folder comes from the user's folders: point
        // them into our own folder, so that nothing of the machine's is used.
        SaveEnv("HOME");
        SaveEnv("XDG_CONFIG_HOME");
        ::setenv("HOME", dir.Path().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        Start({});
    }

    void TearDown() override {
        std::string problems;
        for (const auto& p : platform->Problems())
            problems += "\n  " + p;
        EXPECT_TRUE(problems.empty()) << "the script and the run disagree:" << problems;
        form->FormDestroy();
        form.reset();
        platform.reset();
        for (const auto& [name, value] : savedEnv_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // A fresh platform with a screen of this description, and a main window
    // created on it.
    void Start(const plat::TScreenDescription& screen) {
        if (form) form->FormDestroy();
        form.reset();
        platform.reset();
        platform = std::make_unique<plat::headless::THeadlessPlatform>(screen);
        form = std::make_unique<kv::TForm1>();
        form->ProgramFolder = dir.File("program/");
        form->FormCreate();
        platform->Log.Clear();
    }

    // Puts a picture as the current result, as a capture would.
    void SetResult(std::unique_ptr<plat::TBitmap> picture) { form->ResultImage->Assign(*picture); }

    // Shows a random picture on the whole virtual screen.
    void RandomScreen(uint32_t seed) {
        const plat::TScreenDescription& d = platform->Screen.Description();
        platform->Screen.Show(*RandomPicture(d.Width, d.Height, seed));
    }

    plat::headless::TScriptedDialogs& Dialogs() { return platform->Dialogs; }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    std::unique_ptr<plat::headless::THeadlessPlatform> platform;
    std::unique_ptr<kv::TForm1> form;

private:
    void SaveEnv(const char* name) {
        const char* value = std::getenv(name);
        savedEnv_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

} // namespace kvtest
