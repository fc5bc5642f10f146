// SPDX-License-Identifier: GPL-3.0-or-later
// Our host layer driving the probe library: set-up sequence, parameter store,
// callback log, buffer shapes, errors and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "TestSupport.h"

using namespace quillfen::host;
using namespace plogue::biduleSDK;

namespace {

const std::string kFrameProbe = "com.quillfen.test.FrameProbe";

// Covers three ways to fail: a file that loads but lacks the export, a path that does not exist,
// and this source file, which is no library at all.
TEST(HostLibrary, RejectsWhatIsNotABundleWithAClearError) {
    struct Case {
        std::string path, expected;
    };
    for (const Case& c :
         {Case{QF_NOT_A_BUNDLE, "no export getNumBidules"}, Case{"/nonexistent/Nothing.so", "cannot load library"},
          Case{__FILE__, "cannot load library"}}) {
        // Caught by hand because EXPECT_THROW could not check the message. An exception of another
        // type escapes and fails the test.
        try {
            Library library(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const HostError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
    // A valid bundle still has to refuse an identifier it does not register.
    Library library(qftest::kProbeBundle);
    EXPECT_THROW(library.create("com.quillfen.test.Nope", makeHostInfo()), HostError);
}

TEST(HostLibrary, ReadsTheRegistryAndFindsByClassOrIdentifier) {
    Library library(qftest::kProbeBundle);
    // An assertion rather than an expectation, because the lines below index both entries.
    ASSERT_EQ(library.registry().size(), 2u);
    EXPECT_EQ(library.registry()[0].uniqueId, kFrameProbe);
    EXPECT_EQ(library.registry()[0].menuPath, "Test\tFrame Probe");
    // Comparing addresses shows that find returns a pointer into the registry itself, not to a
    // copy.
    EXPECT_EQ(library.find("PlainProbe"), &library.registry()[1]);
    EXPECT_EQ(library.find(kFrameProbe), &library.registry()[0]);
    // Lookup is case-sensitive, and a miss gives a null pointer instead of an exception.
    EXPECT_EQ(library.find("frameprobe"), nullptr);
}

TEST(HostInstance, SetUpRestoresDefaultsAndKeepsWhatInitWrote) {
    Library library(qftest::kProbeBundle);
    auto probe = library.create(kFrameProbe, makeHostInfo(4));
    EXPECT_EQ(probe->inputNames(), (std::vector<std::string>{"L", "R", "F"}));
    EXPECT_EQ(probe->outputNames().size(), 3u);
    // The order is the plug-in's own and not ascending by id, so a position in this list must not
    // be used as an id.
    EXPECT_EQ(probe->parameterOrder(), (std::vector<int32_t>{3, 0, 2, 1, 4}));
    // The empty middle item has to survive, or "Third" would move from index 2 to 1.
    EXPECT_EQ(probe->parameter(0).items, (std::vector<std::string>{"First", "", "Third"}));
    EXPECT_EQ(probe->text(2), "\nprobe.example");
    EXPECT_FALSE(probe->enabled(1));
    EXPECT_TRUE(probe->enabled(3));
    EXPECT_EQ(probe->real(3), -6.0);
    EXPECT_EQ(probe->integer(0), 1);
    // The plug-in took the restored default through ParameterChanged.
    probe->process();
    // -12 and -24 are two and four times the restored -6, so the audio shows that the plug-in
    // holds the default and not just the store.
    EXPECT_EQ(probe->audioOut(0)[2], -12.0f);
    EXPECT_EQ(probe->audioOut(1)[3], -24.0f);
    EXPECT_THROW(probe->parameter(99), HostError);
}

TEST(HostInstance, KeepsValuesInsideTheirRangesUnlessAskedNotTo) {
    Library library(qftest::kProbeBundle);
    auto probe = library.create(kFrameProbe, makeHostInfo(2));
    struct Case {
        double set, stored;
    };
    // The range is -20 to 6. NaN compares false with both bounds, so it needs a defined result of
    // its own: the lower bound.
    for (Case c : {Case{100.0, 6.0}, Case{-100.0, -20.0}, Case{1.5, 1.5}, Case{std::nan(""), -20.0}}) {
        probe->setReal(3, c.set);
        EXPECT_EQ(probe->real(3), c.stored);
        probe->process();
        // Sample 1 of output 0 carries the gain, which proves the plug-in received the limited
        // value and not the raw one.
        EXPECT_EQ(probe->audioOut(0)[1], static_cast<float>(c.stored));
    }
    // Parameter 0 has three items, so its valid indices are 0 to 2, and values outside go to the
    // nearer end.
    probe->setInt(0, 7);
    EXPECT_EQ(probe->integer(0), 2);
    probe->setInt(0, -3);
    EXPECT_EQ(probe->integer(0), 0);
    // The unchecked setter bypasses the limit, leaving 100 in a parameter whose maximum is 6.
    probe->setRealUnchecked(3, 100.0);
    EXPECT_EQ(probe->real(3), 100.0);
    EXPECT_EQ(probe->findParameter("Gain (dB)"), 3);
    // A line break in a label matches a space, a numeric string is taken as an id, and anything
    // else that does not match gives -1.
    EXPECT_EQ(probe->findParameter("Gain\n(dB)"), 3);
    EXPECT_EQ(probe->findParameter("4"), 4);
    EXPECT_EQ(probe->findParameter("gain"), -1);
}

TEST(HostInstance, LogsTheCallsAPlugInMakesInOrder) {
    Library library(qftest::kProbeBundle);
    auto probe = library.create(kFrameProbe, makeHostInfo(2));
    probe->setLogging(true);
    // The probe answers a change of text 2 by reading it and writing the same text to parameter 4.
    // Those two callbacks are logged; the host's own setText is not.
    probe->setText(2, "hello");
    const std::vector<HostCall> log = probe->takeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].opcode, GetParamText);
    EXPECT_EQ(log[0].id, 2);
    EXPECT_EQ(log[0].text, "hello");
    EXPECT_EQ(log[1].opcode, SetParamText);
    EXPECT_EQ(log[1].id, 4);
    EXPECT_EQ(probe->text(4), "hello");
    // Taking the log also empties it.
    EXPECT_TRUE(probe->takeLog().empty());

    // Texts beyond the host's limit are cut to 23 999 bytes.
    probe->setText(2, std::string(30000, 'z'));
    // Read from parameter 4, so the limit is checked on the text after it has passed through the
    // plug-in.
    EXPECT_EQ(probe->text(4).size(), kMaxParamTextLength);
}

TEST(HostInstance, IgnoresUnknownHostOpcodes) {
    Library library(qftest::kProbeBundle);
    auto probe = library.create(kFrameProbe, makeHostInfo(2));
    probe->setLogging(true);
    HostCallback* record = probe->hostRecord();
    for (int32_t opcode : {-1, 7, 8, 9, 10, 1000}) {
        double value = 3.0;
        // Id 3 is a real parameter holding -6, so an opcode wrongly treated as a read would change
        // value, and one treated as a write would store 3.0. The checks below rule out both.
        record->callback(record, opcode, 3, &value);
        EXPECT_EQ(value, 3.0) << opcode;
    }
    EXPECT_TRUE(probe->takeLog().empty());
    EXPECT_EQ(probe->real(3), -6.0);
    // A read of an id the plug-in never declared leaves the caller's value.
    int32_t unknown = 0;
    record->callback(record, GetParamInt, 4242, &unknown);
    EXPECT_EQ(unknown, 0);
}

TEST(HostInstance, ShapesSpectralBuffersFromTheHostInfo) {
    Library library(qftest::kProbeBundle);
    HostInfo info = makeHostInfo(8, 48000.0, 512, 4, 3);
    auto probe = library.create(kFrameProbe, info);
    for (uint32_t f = 0; f < 3; ++f)
        for (int32_t b = 0; b < info.binCount; ++b) {
            // Input 0 encodes the bin and input 1 the frame, so their sum on output 0 exposes
            // swapped or overlapping frames: frame 2, bin 5 must read 7.
            probe->magIn(0, f)[b] = static_cast<float>(b);
            probe->magIn(1, f)[b] = static_cast<float>(f);
        }
    // Filled before the call so that the values checked afterwards have to come from process.
    qftest::prefillOutputs(*probe);
    probe->process();
    for (uint32_t f = 0; f < 3; ++f)
        for (int32_t b = 0; b < info.binCount; ++b) ASSERT_EQ(probe->magOut(0, f)[b], static_cast<float>(b + f));

    info.frameCount = 1;
    info.binCount = 5;
    // New host info reshapes the buffers of a live instance: with one frame left, frame index 1 is
    // out of range.
    probe->setHostInfo(info);
    EXPECT_THROW(probe->magOut(0, 1), std::out_of_range);
}

// A class without parameters: the host has no record array to clear or
// hand over (under the undefined-behaviour sanitizer, clearing a null array
// of zero records was a fault).
TEST(HostInstance, SetsUpAPlugInWithoutParameters) {
    Library library(qftest::kProbeBundle);
    auto plain = library.create("com.quillfen.test.PlainProbe", makeHostInfo(8));
    EXPECT_TRUE(plain->parameterOrder().empty());
    // One sample on input 5 must reach output 0 at the same position, so audio works even with no
    // parameter records.
    plain->audioIn(5)[3] = 0.25f;
    plain->process();
    EXPECT_EQ(plain->audioOut(0)[3], 0.25f);
}

TEST(HostInstance, TwoInstancesOfOneClassAreIndependent) {
    Library library(qftest::kProbeBundle);
    auto a = library.create(kFrameProbe, makeHostInfo(2));
    auto b = library.create(kFrameProbe, makeHostInfo(2));
    // Only a is changed; b must still play its default of -6, which would fail if the instances
    // shared a store or plug-in state.
    a->setReal(3, 2.0);
    a->process();
    b->process();
    EXPECT_EQ(a->audioOut(0)[1], 2.0f);
    EXPECT_EQ(b->audioOut(0)[1], -6.0f);
}

// The store is shared by the process thread (callbacks from inside process)
// and a control thread (parameter changes): run both at once. Under
// ThreadSanitizer this must report nothing.
TEST(HostInstance, ParameterStoreIsSafeFromTwoThreads) {
    Library library(qftest::kProbeBundle);
    auto probe = library.create(kFrameProbe, makeHostInfo(64));
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (int i = 0; i < 2000; ++i) {
            // Each write also makes the probe read parameter 2 and write parameter 4 from this
            // thread, while the main thread is inside process.
            probe->setText(2, std::to_string(i));
            (void)probe->text(4);
        }
        done = true;
    });
    int blocks = 0;
    do {  // at least one block, even if the control thread is done first
        probe->process();
        // Takes a copy of the whole record, so the size check works on a text the control thread
        // can no longer change.
        Parameter p = probe->parameter(4);
        EXPECT_LE(p.text.size(), kMaxParamTextLength);
        ++blocks;
    } while (!done);
    // Joining first guarantees that the last write, i = 1999, has reached parameter 4 before it is
    // read.
    control.join();
    EXPECT_EQ(probe->text(4), "1999");
    EXPECT_GT(blocks, 0);
}

}  // namespace
