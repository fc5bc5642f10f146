// SPDX-License-Identifier: GPL-3.0-or-later
// The leveller in a small LV2 host of our own, built on lilv: the bundle as
// any host finds it, the track list sent as patch:Set, a measuring playback,
// the measurements read from the notify port, the state saved and restored
// into a new instance, and the applying playback, which writes exactly the
// samples `qfhost level` writes for the same tracks. The host runs the
// worker's work on the test thread after each run, as a host's worker thread
// would between two runs. And jalv, on JACK's dummy backend, loads a state
// this host saved.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>


#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AdapterSupport.h"
#include "CliSupport.h"
#include "JackServer.h"

namespace {

using namespace qftest;

// The tests append "#" and a symbol to this URI to get the URI of a text property, as in kPlugin +
// "#measure_ments".
const std::string kPlugin = std::string(quillfen::lv2::kProjectUri) + "TOLV2_1";

// Gives out URIDs from 1 upwards, as 0 means no URID in LV2. The URI with URID k sits at uris[k -
// 1], and both containers grow together to keep that true. The two feature structs hold `this`, so
// an object must stay where it was made while a plug-in uses it.
struct UridMap {
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) {
                         auto* self = static_cast<UridMap*>(h);
                         // The new number is worked out before it is known whether the URI is new:
                         // with two URIs known, a third gets 3, while a repeated one keeps its old
                         // number and the 3 is dropped.
                         auto [it, added] = self->ids.try_emplace(uri, static_cast<LV2_URID>(self->uris.size() + 1));
                         if (added) self->uris.emplace_back(uri);
                         return it->second;
                     }};
    LV2_URID_Unmap unmap{this, [](LV2_URID_Unmap_Handle h, LV2_URID id) {
                             auto* self = static_cast<UridMap*>(h);
                             // URID 0 and numbers not yet given out yield null instead of reading
                             // outside the vector.
                             return id >= 1 && id <= self->uris.size() ? self->uris[id - 1].c_str() : nullptr;
                         }};
    LV2_URID operator()(const std::string& uri) { return map.map(map.handle, uri.c_str()); }
};

// One instance with a buffer per port.
class Host {
public:
    // If instantiation fails, the constructor returns early with instance_ still null, so a caller
    // must check instance() before any other call. The map is kept by reference and its features
    // go to the plug-in, so `urids` must outlive the Host.
    Host(LilvWorld* world, const LilvPlugin* plugin, UridMap& urids) : plugin_(plugin), urids_(urids) {
        features_ = {{LV2_URID__map, &urids.map}, {LV2_URID__unmap, &urids.unmap}, {LV2_WORKER__schedule, &schedule_}};
        // Pointers are taken only once features_ has its final size, since growing it later would
        // move the elements. LV2 wants the list to end with a null pointer.
        for (auto& f : features_) featureList_.push_back(&f);
        featureList_.push_back(nullptr);
        instance_ = lilv_plugin_instantiate(plugin, 48000.0, featureList_.data());
        if (instance_ == nullptr) return;
        worker_ = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_,
                                                                                            LV2_WORKER__interface));
        const uint32_t n = lilv_plugin_get_num_ports(plugin);
        // Sized once for all ports before any is connected: the plug-in keeps the address of its
        // slot, so this vector must not be resized afterwards.
        controls_.assign(n, 0.0f);
        std::vector<float> mins(n), maxs(n), defaults(n);
        lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
        // Has an entry for each port, so a port index finds its buffer directly; entries of ports
        // that carry no audio stay empty.
        audio_.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            index_[symbol] = i;
            if (lilv_port_is_a(plugin, port, audio)) {
                // Each buffer holds a single block, so run() must not be given more than kBlock
                // frames. ins_ and outs_ collect the port indices in order, which makes channel c
                // of a Planar the c-th audio port of that direction.
                audio_[i].assign(kBlock, 0.0f);
                (lilv_port_is_a(plugin, port, input) ? ins_ : outs_).push_back(i);
                lilv_instance_connect_port(instance_, i, audio_[i].data());
            } else if (lilv_port_is_a(plugin, port, atom)) {
                // There is one buffer for each direction, so this host suits plug-ins with at most
                // one atom input and one atom output.
                std::vector<uint64_t>& b = lilv_port_is_a(plugin, port, input) ? control_ : notify_;
                // The size constant is in bytes and the vector holds 8-byte words, hence the
                // division.
                b.assign(quillfen::lv2::kNotifyBufferSize / 8, 0);
                lilv_instance_connect_port(instance_, i, b.data());
            } else {
                // lilv reports NaN for a port that declares no default; such a control starts at
                // 0.
                controls_[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port(instance_, i, &controls_[i]);
            }
        }
        for (LilvNode* node : {audio, atom, input}) lilv_node_free(node);
        lv2_atom_forge_init(&forge_, &urids.map);
        // Activation comes last, when the ports already have their buffers.
        lilv_instance_activate(instance_);
    }
    ~Host() {
        if (instance_ == nullptr) return;
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    LilvInstance* instance() const { return instance_; }
    // Writes into the slot the port is connected to, so the plug-in sees the value at its next
    // run. An unknown symbol throws from at().
    void set(const std::string& symbol, float v) { controls_.at(index_.at(symbol)) = v; }
    float control(const std::string& symbol) const { return controls_.at(index_.at(symbol)); }

    // A patch:Set for the next run.
    void setText(const std::string& property, const std::string& text) {
        // The message is forged straight into the control port's buffer, so a second setText()
        // before the next run replaces the first.
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(control_.data()), control_.size() * 8);
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
        lv2_atom_forge_frame_time(&forge_, 0);
        lv2_atom_forge_object(&forge_, &object, 0, urids_(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge_, urids_(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge_, urids_(property));
        lv2_atom_forge_key(&forge_, urids_(LV2_PATCH__value));
        // The length excludes the terminating null, which the forge adds and counts itself.
        lv2_atom_forge_string(&forge_, text.c_str(), static_cast<uint32_t>(text.size()));
        // The frames are closed innermost first: the object, then the sequence around it.
        lv2_atom_forge_pop(&forge_, &object);
        lv2_atom_forge_pop(&forge_, &sequence);
        // Tells run() to leave the buffer alone once; otherwise it would put an empty sequence
        // over this message.
        pendingControl_ = true;
    }

    // One run of `n` frames of `in` from frame `at` into `out`, then the
    // worker's work and its answer. Returns the texts announced on notify.
    std::map<std::string, std::string> run(const Planar& in, std::size_t at, uint32_t n, Planar* out) {
        // An empty `in` plays silence. Otherwise it needs a channel for every audio input and at
        // least at + n frames in each.
        for (std::size_t c = 0; c < ins_.size(); ++c)
            for (uint32_t i = 0; i < n; ++i) audio_[ins_[c]][i] = in.empty() ? 0.0f : in[c][at + i];
        // With nothing new to send, the buffer becomes an empty sequence, or the plug-in would get
        // the previous patch:Set again. An atom's size leaves out its own header, so an empty
        // sequence still has the size of its body struct.
        if (!pendingControl_) {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(control_.data());
            seq->atom = {sizeof(LV2_Atom_Sequence_Body), urids_(LV2_ATOM__Sequence)};
            seq->body = {0, 0};
        }
        pendingControl_ = false;
        auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notify_.data());
        // By LV2 convention an atom output's size field holds the room available when run() is
        // called, here the buffer less the atom header. The plug-in overwrites it with what it
        // wrote, so it is set anew before each run.
        notify->atom = {static_cast<uint32_t>(notify_.size() * 8 - sizeof(LV2_Atom)), urids_(LV2_ATOM__Chunk)};
        lilv_instance_run(instance_, n);
        // Appends to `out`, so successive runs join into one recording. `out` may have no more
        // channels than the plug-in has audio outputs.
        if (out != nullptr)
            for (std::size_t c = 0; c < out->size(); ++c)
                (*out)[c].insert((*out)[c].end(), audio_[outs_[c]].begin(), audio_[outs_[c]].begin() + n);
        std::map<std::string, std::string> texts = announced(notify);
        // Jobs wait until the plug-in's run has returned, and their answers until the queue is
        // empty. A text that results from an answer can therefore show up at the next run at the
        // earliest.
        while (!jobs_.empty()) {
            const std::vector<char> job = jobs_.front();
            jobs_.pop_front();
            worker_->work(lilv_instance_get_handle(instance_), &respond, this, static_cast<uint32_t>(job.size()),
                          job.data());
        }
        for (const auto& r : responses_)
            worker_->work_response(lilv_instance_get_handle(instance_), static_cast<uint32_t>(r.size()), r.data());
        responses_.clear();
        return texts;
    }

    // Must equal the --block value given to qfhost below, since the leveller changes track at the
    // end of a run.
    static constexpr uint32_t kBlock = 512;

private:
    // Collects the patch:Set events that carry a string, keyed by property URI; if a property
    // occurs twice, the later event wins. The texts are copied, as the next run reuses the buffer.
    std::map<std::string, std::string> announced(const LV2_Atom_Sequence* notify) {
        std::map<std::string, std::string> texts;
        LV2_ATOM_SEQUENCE_FOREACH(notify, ev) {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
            if (object->body.otype != urids_(LV2_PATCH__Set)) continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // The key list ends with 0. A key the object lacks leaves its pointer null, which is
            // why both are initialised and tested.
            lv2_atom_object_get(object, urids_(LV2_PATCH__property), &property, urids_(LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr || value->type != urids_(LV2_ATOM__String)) continue;
            const std::string uri = urids_.uris[reinterpret_cast<const LV2_Atom_URID*>(property)->body - 1];
            texts[uri] = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
        }
        return texts;
    }
    // Called by the plug-in from inside its run. The bytes are copied because the caller may reuse
    // its memory as soon as this returns; the work itself is left to run().
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
        const char* bytes = static_cast<const char*>(data);
        static_cast<Host*>(h)->jobs_.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
        const char* bytes = static_cast<const char*>(data);
        static_cast<Host*>(h)->responses_.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    const LilvPlugin* plugin_;
    UridMap& urids_;
    // Holds this Host's address, and features_ holds the address of this struct, so a Host must
    // not be copied or moved.
    LV2_Worker_Schedule schedule_{this, &scheduleWork};
    std::vector<LV2_Feature> features_;
    std::vector<const LV2_Feature*> featureList_;
    LilvInstance* instance_ = nullptr;
    const LV2_Worker_Interface* worker_ = nullptr;
    std::map<std::string, uint32_t> index_;
    std::vector<float> controls_;
    std::vector<std::vector<float>> audio_;
    std::vector<uint32_t> ins_, outs_;
    std::vector<uint64_t> control_, notify_;  // 8-byte aligned atom buffers
    bool pendingControl_ = false;
    LV2_Atom_Forge forge_{};
    std::deque<std::vector<char>> jobs_, responses_;
};

// Plays the programme in runs that end at each track's end, as qfhost level
// does: the leveller moves to the next track only at the end of a run.
Planar play(Host& host, const std::vector<Planar>& tracks, bool keep) {
    // Eight channels to match the test tracks; without `keep` nothing is recorded and the result
    // is empty.
    Planar out(keep ? 8 : 0);
    for (const Planar& track : tracks) {
        const std::size_t frames = track.front().size();
        for (std::size_t at = 0; at < frames;) {
            // The last run of a track is cut short: 9600 frames make 18 runs of 512 and one of
            // 384, so no run spans two tracks.
            const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(Host::kBlock, frames - at));
            host.run(track, at, n, keep ? &out : nullptr);
            at += n;
        }
    }
    return out;
}

struct LevellerHost : CliTest {};

// The world, the bundle and the plug-in; the world goes last, after every
// instance and state made from it.
struct World {
    // Members are initialised in the order declared, and the nodes below need the world, so it has
    // to stay first.
    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, (std::string(QF_LV2_BUNDLE_DIR) + "/").c_str());
    LilvNode* uri = lilv_new_uri(world, kPlugin.c_str());
    const LilvPlugin* plugin = nullptr;
    World() {
        // Loads this one bundle instead of searching LV2_PATH, so an installed copy cannot be
        // picked up. If the plug-in is not in it, `plugin` stays null and the tests stop there.
        lilv_world_load_bundle(world, bundle);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    }
    ~World() {
        lilv_node_free(uri);
        lilv_node_free(bundle);
        lilv_world_free(world);
    }
};

struct StateFree {
    void operator()(LilvState* s) const { lilv_state_free(s); }
};

// The instance's state as a host saves it: the control inputs' values and
// what the plug-in stores.
std::unique_ptr<LilvState, StateFree> saveState(const LilvPlugin* plugin, Host& host, UridMap& urids) {
    // lilv asks for one control at a time and takes a pointer to its value, so a single slot
    // serves them all. The struct has to live only until the call below returns.
    struct Values {
        Host* host;
        LV2_URID floatType;
        float value;
    } values{&host, urids(LV2_ATOM__Float), 0.0f};
    return std::unique_ptr<LilvState, StateFree>(lilv_state_new_from_instance(
        plugin, host.instance(), &urids.map, nullptr, nullptr, nullptr, nullptr,
        [](const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void* {
            auto* v = static_cast<Values*>(user);
            v->value = v->host->control(symbol);
            *size = sizeof v->value;
            *type = v->floatType;
            return &v->value;
        },
        &values, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr));
}

TEST_F(LevellerHost, MeasuresSavesRestoresAndAppliesAsQfhostLevel) {
    World lilv;
    UridMap urids;
    LilvWorld* world = lilv.world;
    const LilvPlugin* plugin = lilv.plugin;
    ASSERT_NE(plugin, nullptr);

    // Three tracks of 0.2 s, eight channels, at different levels.
    const std::size_t lengths[] = {9600, 9600, 9600};
    std::vector<Planar> tracks;
    std::vector<std::string> files;
    for (int t = 0; t < 3; ++t) {
        // Each channel of each track gets its own signal: the third argument goes from 0.1 to 0.74
        // and the last from 1 to 24, so swapped channels or tracks would show up in the
        // comparison.
        Planar track;
        for (int c = 0; c < 8; ++c)
            track.push_back(tone(lengths[t], 110.0 * (c + 1) + 37.0 * t, 0.1 + 0.25 * t + 0.02 * c,
                                 static_cast<uint32_t>(t * 8 + c + 1)));
        files.push_back(path("track" + std::to_string(t + 1) + ".wav"));
        writeAudio(files.back(), track);
        tracks.push_back(track);
    }
    const std::string property = kPlugin + "#";
    const std::string trackList = "9600;9600;9600;0";  // n tokens for n - 1 tracks from three on

    std::string saved;
    std::unique_ptr<LilvState, StateFree> state;
    {
        Host a(world, plugin, urids);
        ASSERT_NE(a.instance(), nullptr);
        a.setText(property + "track_lengths_in_samples_sv", trackList);
        a.set("play_status", 1.0f);
        // A run of no frames delivers the track list and the play status, and does the work they
        // cause, before the first sample is played.
        a.run({}, 0, 0, nullptr);
        play(a, tracks, false);
        a.set("play_status", 0.0f);
        // The plug-in sees here that playback has stopped; work it schedules is done before this
        // call returns.
        a.run({}, 0, 0, nullptr);
        const auto texts = a.run({}, 0, 0, nullptr);  // the answer is announced on the next run
        ASSERT_EQ(texts.count(property + "measure_ments"), 1u);
        saved = texts.at(property + "measure_ments");
        // `state` is declared outside this block, so it outlives the instance it was taken from.
        state = saveState(plugin, a, urids);
        ASSERT_NE(state, nullptr);
    }

    const Result q = run({"level", files[0], files[1], files[2], "-o", path("levelled"), "--block", "512", "-q"});
    ASSERT_EQ(q.code, 0) << q.err;
    EXPECT_EQ(saved, slurp(fs::path(path("levelled")) / "measurements.txt"));

    // The first instance is gone by now, so what this one knows of the tracks and measurements can
    // come only from the state.
    Host b(world, plugin, urids);
    ASSERT_NE(b.instance(), nullptr);
    // With no callback for port values, lilv restores only what the plug-in itself stored. The
    // saved control values are not applied, so the controls are set by hand below.
    lilv_state_restore(state.get(), b.instance(), nullptr, nullptr, 0, nullptr);
    b.set("tolv_mode", 1.0f);  // Apply Gains
    b.set("play_status", 1.0f);
    // Again two runs of no frames: the first lets the worker do its job, the second announces the
    // outcome, and the playback position has not moved.
    b.run({}, 0, 0, nullptr);
    const auto texts = b.run({}, 0, 0, nullptr);
    EXPECT_EQ(texts.count(property + "override_gains"), 1u);
    EXPECT_EQ(texts.count(property + "results"), 1u);
    const Planar out = play(b, tracks, true);
    // Start of the current track in the joined output: 0, then 9600, then 19200.
    std::size_t at = 0;
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE("track " + std::to_string(t + 1));
        const Planar expected =
            readAudio((fs::path(path("levelled")) / ("track" + std::to_string(t + 1) + ".wav")).string());
        Planar got;
        for (const auto& ch : out)
            got.emplace_back(ch.begin() + static_cast<std::ptrdiff_t>(at),
                             ch.begin() + static_cast<std::ptrdiff_t>(at + lengths[t]));
        ASSERT_EQ(expected.size(), got.size());
        EXPECT_TRUE(sameBits(got, expected));
        at += lengths[t];
    }
}

bool hasTool(const std::string& tool) {
    return std::system(("command -v " + quote(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// jalv, a host we did not write, loads a state our host saved (jalv -l): the
// track list reaches the plug-in, which then moves through the three tracks
// while playing (its "track" output reaches 1); without the state it stays
// at 0. jalv's console sets numbers only, so play status is all it sets.
TEST_F(LevellerHost, JalvLoadsAStateOurHostSaved) {
    // If QF_REQUIRE_LV2_TOOLS is set, whatever its value, a missing tool fails the test; otherwise
    // the test is skipped.
    for (const char* tool : {"jalv", "jackd", "jack_wait", "stdbuf", "timeout"}) {
        if (hasTool(tool)) continue;
        if (std::getenv("QF_REQUIRE_LV2_TOOLS") != nullptr) FAIL() << tool << " is not installed";
        GTEST_SKIP() << tool << " is not installed (Debian: jalv jackd2)";
    }
    World lilv;
    UridMap urids;
    ASSERT_NE(lilv.plugin, nullptr);
    {
        Host a(lilv.world, lilv.plugin, urids);
        ASSERT_NE(a.instance(), nullptr);
        a.setText(kPlugin + "#track_lengths_in_samples_sv", "9600;9600;9600;0");
        // One run is enough: it hands over the track list and finishes the scheduled work before
        // the state is taken.
        a.run({}, 0, 0, nullptr);
        auto state = saveState(lilv.plugin, a, urids);
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(lilv_state_save(lilv.world, &urids.map, &urids.unmap, state.get(), nullptr, path("state").c_str(),
                                  "state.ttl"),
                  0);
    }
    // Names the directory that holds the bundle, as hosts look for bundles among a path's entries.
    // It must be set before jalv starts, which inherits it.
    setenv("LV2_PATH", fs::path(QF_LV2_BUNDLE_DIR).parent_path().c_str(), 1);
    // The constructor also puts the server's name into this process's environment, where jack_wait
    // and jalv find it. The object must live until both jalv runs are over, as its destructor
    // stops jackd.
    const JackServer jack(QF_LV2_BUNDLE_DIR, path("jackd.log"));
    if (!jack.started()) {
        if (std::getenv("QF_REQUIRE_LV2_TOOLS") != nullptr)
            FAIL() << "jackd did not start\n" << slurp(path("jackd.log"));
        GTEST_SKIP() << "jackd found no room for a server on this machine (JACK keeps eight)";
    }
    // started() says only that jackd did not exit at once, so wait up to 20 seconds for it to
    // accept clients.
    const Result up = capture("jack_wait -w -t 20");
    ASSERT_EQ(up.code, 0) << up.out << up.err << slurp(path("jackd.log"));

    // Both at once: play for over a second (three tracks are 0.6 s), then
    // show the outputs; jalv runs until the time-out, not until its input ends.
    const std::string input = "(sleep 0.5; echo 'play_status = 1'; sleep 1.2; echo monitors; sleep 0.3)";
    // The input lasts about 2 seconds and the time-out interrupts jalv after 3, killing it 2
    // seconds later if it is still there. Line buffering gets each line into the log file before
    // jalv is stopped.
    const std::string jalv = " | timeout -k 2 -s INT 3 stdbuf -oL jalv ";
    // Both pipelines run in the background, and a plain `wait` returns 0 however they ended. The
    // exit code therefore says nothing about jalv, and the logs are what is judged.
    const Result r = capture("sh -c " + quote("(" + input + jalv + "-l " + quote(path("state")) + " " + quote(kPlugin) +
                                              " >" + quote(path("restored.jalv")) + " 2>&1) & (" + input + jalv +
                                              quote(kPlugin) + " >" + quote(path("fresh.jalv")) + " 2>&1) & wait"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string restored = slurp(path("restored.jalv")), fresh = slurp(path("fresh.jalv"));
    // The leading line break ties the match to the start of a line, so a longer symbol ending in
    // "track" does not count.
    EXPECT_NE(restored.find("\ntrack = 1.000000"), std::string::npos) << restored << slurp(path("jackd.log"));
    EXPECT_NE(fresh.find("\ntrack = 0.000000"), std::string::npos) << fresh;
    // Leaves out the first letter to match both "Error" and "error".
    EXPECT_EQ(restored.find("rror"), std::string::npos) << restored;
}

}  // namespace
