// The LV2 bundle in a small host built on lilv, the library LV2 hosts use:
// after a state restore the host must hear every restored value, as patch:Set
// messages on the plug-in's output, or its lanes and saved sessions keep the
// values from before the restore.
#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Each run processes this many frames. The same value is offered to the plug-in as its maximum
// block length through maxBlock, and it sizes the four audio buffers.
constexpr std::uint32_t kBlock = 512;
// Byte size of each atom buffer. input and output hold kAtomCapacity / 8 uint64 elements, so each
// is 8192 bytes and 8-byte aligned, as atoms must be.
constexpr std::size_t kAtomCapacity = 8192;
// Names the test expects announced after a restore. run reduces each announced property URI to the
// text after its last ':', so these match the names given to parameter().
const char* const kParameters[] = {"x", "y", "tune", "angle", "width", "gain", "on"};

// In-memory URID map: ids takes a URI to its number and names takes a number back to its URI.
// names starts with one empty entry, so the first mapped URI gets 1 and 0 is never handed out.
struct Urids {
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names{""};

    // A new URI gets the next number, names.size(). For example, the first URI gets 1 and names
    // grows to two entries. A URI already present keeps its old number and names is left alone, so
    // mapping the same URI twice yields the same id.
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<Urids*>(handle);
        auto [at, added] = self->ids.emplace(uri, static_cast<LV2_URID>(self->names.size()));
        if (added) self->names.emplace_back(uri);
        return at->second;
    }
    // Numbers never handed out return nullptr instead of indexing past names.
    static const char* unmap(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        auto* self = static_cast<Urids*>(handle);
        return urid < self->names.size() ? self->names[urid].c_str() : nullptr;
    }
};

// Loads the plug-in through lilv with map, unmap, options and boundedBlockLength features and
// connects every port to storage inside this object. ready() must be true before run, save or
// restore are called.
class Lv2Host {
public:
    Lv2Host() {
        // LV2_PATH is set, overwriting any existing value, before lilv_world_load_all, so that
        // discovery scans KIVANDER_LV2_DIR.
        setenv("LV2_PATH", KIVANDER_LV2_DIR, 1);
        world = lilv_world_new();
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, KIVANDER_LV2_URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        // If the URI is not found, instance stays null and ready() reports false; the destructor
        // still frees the world.
        if (plugin == nullptr) return;

        // Offers maxBlockLength as a 32-bit int read from maxBlock. The all-zero second entry ends
        // the option list.
        options[0] = {LV2_OPTIONS_INSTANCE, 0,        map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
                      map(LV2_ATOM__Int),   &maxBlock};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        mapFeature = {LV2_URID__map, &mapData};
        unmapFeature = {LV2_URID__unmap, &unmapData};
        optionsFeature = {LV2_OPTIONS__options, options};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        // The feature list is null-terminated and points into this object's own members, so the
        // object must stay where it is for as long as the instance lives.
        features = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

        instance = lilv_plugin_instantiate(plugin, 48000.0, features.data());
        if (instance == nullptr) return;
        // audio[0] and audio[1] serve the audio inputs and audio[2] and audio[3] the outputs, all
        // zeroed.
        for (auto& b : audio) b.assign(kBlock, 0.0f);
        // Each port's storage is chosen from its symbol. By default the port gets a float in
        // controls, created by operator[]; std::map never moves its nodes, so that address stays
        // valid. The digit at the end of an audio symbol picks the buffer: audio_out_2 gives 2 + 1
        // = 3.
        for (std::uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            void* where = &controls[symbol];
            if (symbol.rfind("audio_in_", 0) == 0) where = audio[symbol.back() - '1'].data();
            if (symbol.rfind("audio_out_", 0) == 0) where = audio[2 + symbol.back() - '1'].data();
            if (symbol == "in") where = input.data();
            if (symbol == "out") where = output.data();
            if (symbol == "enabled") controls[symbol] = 1.0f;
            lilv_instance_connect_port(instance, i, where);
        }
        // Activation comes only after every port has been connected.
        lilv_instance_activate(instance);
    }

    // The instance is deactivated before it is freed, and the world, which owns the plug-in
    // description, is freed last.
    ~Lv2Host() {
        if (instance != nullptr) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        lilv_world_free(world);
    }

    bool ready() const { return instance != nullptr; }
    LV2_URID map(const char* uri) { return Urids::map(&urids, uri); }
    // Builds "<plug-in URI>:<name>", for example "…:gain", the form run strips back to "gain".
    LV2_URID parameter(const char* name) { return map((std::string(KIVANDER_LV2_URI) + ":" + name).c_str()); }

    // One block with patch:Set messages for the given values; returns the
    // values the plug-in announced on its output.
    std::map<std::string, float> run(const std::map<std::string, float>& set = {}) {
        // The forge writes a frame-timed sequence into input. Each entry of set becomes a
        // patch:Set object at frame 0, with its property and a float value.
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &mapData);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(input.data()), kAtomCapacity);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        for (const auto& [name, value] : set) {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_object(&forge, &object, 0, map(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, parameter(name.c_str()));
            lv2_atom_forge_key(&forge, map(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &object);
        }
        // Closing the sequence frame fixes its size so that it covers every forged event.
        lv2_atom_forge_pop(&forge, &sequence);
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(output.data());
        // Before each block, output is marked as an empty Chunk whose size is the space the
        // plug-in may fill. The reset is needed every run because the plug-in's previous write
        // leaves a smaller size there.
        out->atom.size = kAtomCapacity - sizeof(LV2_Atom);
        out->atom.type = map(LV2_ATOM__Chunk);
        lilv_instance_run(instance, kBlock);

        std::map<std::string, float> heard;
        // Only Object events of type patch:Set that carry a property and a Float value are kept.
        // If a name is announced twice in one block, the later value wins.
        LV2_ATOM_SEQUENCE_FOREACH(out, event) {
            if (event->body.type != map(LV2_ATOM__Object)) continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype != map(LV2_PATCH__Set)) continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(object, map(LV2_PATCH__property), &property, map(LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr || value->type != map(LV2_ATOM__Float)) continue;
            const std::string uri = Urids::unmap(&urids, reinterpret_cast<const LV2_Atom_URID*>(property)->body);
            heard[uri.substr(uri.rfind(':') + 1)] = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
        }
        return heard;
    }

    // Captures the instance's state with no file directories and no flags; the caller owns the
    // result and frees it with lilv_state_free.
    LilvState* save() {
        return lilv_state_new_from_instance(plugin, instance, &mapData, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, 0, features.data());
    }

    // No port-value callback and no flags are passed, so what the plug-in hears comes through
    // lilv's restore of its state.
    void restore(const LilvState* state) { lilv_state_restore(state, instance, nullptr, nullptr, 0, features.data()); }

private:
    Urids urids;
    LV2_URID_Map mapData{&urids, &Urids::map};
    LV2_URID_Unmap unmapData{&urids, &Urids::unmap};
    // options[0] points at this value, so it must live as long as the instance.
    std::int32_t maxBlock = kBlock;
    LV2_Options_Option options[2]{};
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<const LV2_Feature*> features;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<float> audio[4];
    std::map<std::string, float> controls;
    // uint64 elements give the buffer the 8-byte alignment that atom sequences need.
    std::vector<std::uint64_t> input = std::vector<std::uint64_t>(kAtomCapacity / 8);
    std::vector<std::uint64_t> output = std::vector<std::uint64_t>(kAtomCapacity / 8);
};

// The test sets known values, saves, overwrites every value and drains the echo. It then restores
// and requires the single next block to announce all seven saved values, with the block after that
// silent.
TEST(Lv2Restore, TheHostHearsEveryRestoredValueInTheNextBlock) {
    Lv2Host host;
    ASSERT_TRUE(host.ready());
    // Clears whatever the plug-in announces on its first block, so that later blocks show only the
    // replies to this test.
    host.run();
    const std::map<std::string, float> saved = {{"x", 0.125f},     {"y", 0.25f},    {"tune", 0.375f}, {"angle", 0.5f},
                                                {"width", 0.625f}, {"gain", 0.75f}, {"on", 1.0f}};
    host.run(saved);
    LilvState* state = host.save();
    ASSERT_NE(state, nullptr);
    host.run(
        {{"x", 0.9f}, {"y", 0.8f}, {"tune", 0.7f}, {"angle", 0.6f}, {"width", 0.1f}, {"gain", 0.2f}, {"on", 0.0f}});
    host.run(); // whatever the plug-in echoes of those

    host.restore(state);
    const std::map<std::string, float> heard = host.run();
    // The state is freed only after the restore and the block that follows it have run.
    lilv_state_free(state);
    for (const char* name : kParameters) {
        ASSERT_EQ(heard.count(name), 1u) << name << " was not announced after the restore";
        EXPECT_FLOAT_EQ(heard.at(name), saved.at(name)) << name;
    }
    // Announced once: the next block is quiet again.
    EXPECT_TRUE(host.run().empty());
}

} // namespace
