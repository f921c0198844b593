// Card data behind the encodings and notations of the form generator is
// masked by shape on the text decoded once; ordinary values stay; long texts
// are masked in time proportional to their length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/base/GCardMask.h"
#include "framework/base/cardmask/DecodedView.h"
#include "testing/support/CardDataForms.h"

namespace {

namespace forms = pvtest::cardforms;
using basalt::base::maskCardData;

TEST(CardMaskView, EncodedFormsAndNotationsShowNoCardData) {
    for (const forms::Form& f : forms::encodedForms()) {
        const std::string out = maskCardData(f.text);
        ASSERT_EQ(out.size(), f.text.size()) << f.what;
        EXPECT_EQ(forms::cardDataLeft(out), "") << f.what << ": " << f.text << "\nmasked: " << out;
    }
}

TEST(CardMaskView, OrdinaryValuesStayAsTheyAre) {
    for (const std::string& text : forms::controlTexts())
        EXPECT_EQ(maskCardData(text), text);
}

struct ViewRow {
    const char* in;
    const char* out;
};

// Each form masked exactly: the first six and last four digits of a number
// and its separators stay; what stands beside it stays.
TEST(CardMaskView, FormsAreMaskedWhereTheyStand) {
    const ViewRow rows[] = {
        {"exp 3103 4000 0012 3456 7899", "exp 3103 4000 00** **** 7899"},
        {"host 127.0.0.1:5000 4000 0012 3456 7899", "host 127.0.0.1:5000 4000 00** **** 7899"},
        {"<TID>20450001</TID> 4000001234567899", "<TID>20450001</TID> 400000******7899"},
        {"4000_0012_3456_7899", "4000_00**_****_7899"},
        {"4000\t0012\t3456\t7899", "4000\t00**\t****\t7899"},
        {"4000  0012  3456  7899", "4000  00**  ****  7899"},
        {"card=4000+0012+3456+7899&x=1", "card=4000+00**+****+7899&x=1"},
        // One separator kind throughout: mixed separators join no number.
        {"4000 0012-3456 7899", "4000 0012-3456 7899"},
        {"4000 0012  3456 7899", "4000 0012  3456 7899"},
        {"052: 7C1E4A90D3B8F265 rc", "052: **************** rc"},
        {"F52 len=16 val=7C1E4A90D3B8F265", "F52 len=16 val=****************"},
        {"PinBlock&#61;7C1E4A90D3B8F265", "PinBlock&#61;****************"},
        {"PinBlock=3D7C1E4A90D3B8F265", "PinBlock=******************"},
        {"T99 L08 V7C1E4A90D3B8F265 T9F02 L06 V000000010000", "T99 L08 V**************** T9F02 L06 V000000010000"},
        // Items after leading bytes of a frame: the amount's tag and length
        // start no number.
        {"00 0C 5A 08 40 00 00 12 34 56 78 99 9F 02 06 00 00 00 57 06 65",
         "00 0C 5A 08 40 00 00 ** ** ** 78 99 9F 02 06 00 00 00 57 06 65"},
        {"000C5A0840000012345678999F0206000000570665", "000C5A08400000******78999F0206000000570665"},
        {"{\"t\":\"PinBlock\\u003D7C1E4A90D3B8F265\"}", "{\"t\":\"PinBlock\\u003D****************\"}"},
        // Escapes within escapes: undone twice, starred in the line.
        {"{\"m\":\"{\\\\\\\"PinBlock\\\\\\\":\\\\\\\"7C1E4A90D3B8F265\\\\\\\"}\"}",
         "{\"m\":\"{\\\\\\\"PinBlock\\\\\\\":\\\\\\\"****************\\\\\\\"}\"}"},
        {"x PinBlock&amp;#61;7C1E4A90D3B8F265 y", "x PinBlock&amp;#61;**************** y"},
        {"a%2541 PIN%253D1234 cvv\\\\u003D385 Cvv2&amp;#x3D;385 q", "a%2541 PIN%253D**** cvv\\\\u003D*** Cvv2&amp;#x3D;*** q"},
        {"4000001234567899|29121015827364519283", "400000******7899|********************"},
        {"4000001234567899^29121015827364519283", "400000******7899^********************"},
        // A PIN block's cells are its eight; the cells after it are another field's.
        {"EPB 7C 1E 4A 90 D3 B8 F2 65 0A", "EPB ** ** ** ** ** ** ** ** 0A"},
        {"PinBlock: 7C 1E 4A 90 D3 B8 F2 65 00 01", "PinBlock: ** ** ** ** ** ** ** ** 00 01"},
        // A field's number written as two cells among cells names the cells after it.
        {"00 01 DE 52 7C 1E 4A 90 D3 B8 F2 65", "00 01 DE 52 ** ** ** ** ** ** ** **"},
        {"x 11 0f 52 7C 1E 4A 90 D3 B8 F2 65 0A", "x 11 0f 52 ** ** ** ** ** ** ** ** 0A"},
    };
    for (const ViewRow& r : rows)
        EXPECT_EQ(maskCardData(r.in), r.out) << r.in;
}

// What the mask changes in a part of the view is starred in the text at the
// source of each changed byte, and nowhere outside the part it is given.
TEST(CardMaskView, ChangesInAPartOfTheViewAreStarredAtTheirSource) {
    const std::string text = "k=%34%30 00+12 &#61;9";
    struct Row {
        size_t from, to;              // the part of the view
        std::vector<size_t> starred;  // view bytes the mask changed, some beyond the part
        const char* out;
    };
    const Row rows[] = {
        // Two URL escapes; a change after the part is not the part's.
        {0, 5, {2, 3, 5, 6}, "k=%**%** 00+12 &#61;9"},
        // A digit after escapes, the "+" read as a blank, a character reference.
        {4, 13, {5, 7, 8, 11}, "k=%34%30 *0**2 &#**;9"},
        {9, 13, {12}, "k=%34%30 00+12 &#61;*"},
    };
    for (const Row& row : rows) {
        basalt::base::cardmask::DecodedView view;
        ASSERT_TRUE(view.decode(text.data(), text.size()));
        ASSERT_EQ(view.text(), "k=40 00 12 =9");
        std::string masked = view.text();
        for (const size_t k : row.starred)
            masked[k] = '*';
        std::string out = text;
        view.writeBack(out.data(), row.from, std::string_view(masked).substr(row.from, row.to - row.from));
        EXPECT_EQ(out, row.out) << row.from << ".." << row.to;
    }
}

// A line logged while a thread's objects are destroyed, after the buffers
// the mask keeps for the thread are gone, is masked as any other.
TEST(CardMaskView, ALineLoggedAtTheEndOfAThreadIsMasked) {
    struct LogsAtExit {
        std::string* out = nullptr;
        ~LogsAtExit() {
            if (out != nullptr)
                *out = maskCardData("{\"log\":\"track2=4000001234567899%3D29121015827364519283\"}");
        }
    };
    std::string out;
    std::thread([&out] {
        static thread_local LogsAtExit atExit;
        atExit.out = &out;
        // The kept buffers are made after `atExit`, so they go before it.
        EXPECT_EQ(maskCardData("card=4000+0012+3456+7899&x=%41"), "card=4000+00**+****+7899&x=%41");
    }).join();
    EXPECT_EQ(out, "{\"log\":\"track2=****************%**********************\"}");
}

// A card number under its tag is found wherever it stands in a long run of
// cells, of a hex word or of dumped bytes: the walks over them go many
// characters a step, and the number may start or end at any place of a step.
TEST(CardMaskView, TagValuesAreFoundAtEveryPlaceOfALongRun) {
    const std::string card = "5A 08 40 00 00 12 34 56 78 99", hidden = "5A 08 40 00 00 ** ** ** 78 99";
    auto cells = [](size_t count, const char* cell) {
        std::string out;
        for (size_t k = 0; k < count; ++k)
            out += std::string(cell) + " ";
        return out;
    };
    auto joined = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        return s;
    };
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (size_t before = 0; before < 40; ++before) {
        for (size_t after = 0; after < 4; ++after) {
            const std::string head = cells(before, "11"), tail = after == 0 ? "" : " " + cells(after, "11");
            const std::string in = head + card + tail, out = head + hidden + tail;
            EXPECT_EQ(maskCardData(in), out) << in;
            EXPECT_EQ(maskCardData(lower(in)), lower(out)) << lower(in);
            EXPECT_EQ(maskCardData(joined(in)), joined(out)) << joined(in);
            std::string bytes(before, '\x11');
            bytes += std::string("\x5A\x08\x40\x00\x00\x12\x34\x56\x78\x99", 10) + std::string(after, '\x11');
            std::string masked = bytes;
            basalt::base::maskCardBytesInPlace(masked.data(), masked.size());
            EXPECT_EQ(masked.substr(0, before + 5), bytes.substr(0, before + 5)) << before << "/" << after;
            EXPECT_EQ(masked.substr(before + 5, 3), "***") << before << "/" << after;
            EXPECT_EQ(masked.substr(before + 8), bytes.substr(before + 8)) << before << "/" << after;
        }
    }
}

// 128 KB of random hex cells, of random text and of groups of three digits
// (each blank before a group is read for a name before it) take no longer
// than a bound proportional to their length: masked whole, each takes at
// most four times what its sixteen 8 KB pieces take (a square law makes it
// sixteen).
TEST(CardMaskView, LongTextsAreMaskedInLinearTime) {
    std::mt19937 rng(118);
    const char hex[] = "0123456789ABCDEF";
    std::string cells, text, groups;
    while (cells.size() < 128 * 1024) {
        cells += hex[rng() % 16];
        cells += hex[rng() % 16];
        cells += ' ';
    }
    while (text.size() < 128 * 1024)
        text += static_cast<char>(32 + rng() % 95);
    while (groups.size() < 128 * 1024) {
        for (int k = 0; k < 3; ++k)
            groups += static_cast<char>('0' + rng() % 10);
        groups += ' ';
    }
    for (const std::string* s : {&cells, &text, &groups}) {
        auto timeOf = [](std::string copy, size_t piece) {
            const auto t0 = std::chrono::steady_clock::now();
            for (size_t at = 0; at < copy.size(); at += piece)
                basalt::base::maskCardDataInPlace(copy.data() + at, std::min(piece, copy.size() - at));
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        double best = 1e9, bestPieces = 1e9;
        for (int round = 0; round < 3; ++round) {
            best = std::min(best, timeOf(*s, s->size()));
            bestPieces = std::min(bestPieces, timeOf(*s, 8 * 1024));
        }
        EXPECT_LT(best, 4 * bestPieces + 0.05) << (s == &cells ? "cells" : s == &text ? "text" : "groups");
    }
}

}  // namespace
