/* Kivander's C interface: the texture instrument for any host, game engine,
 * script or plug-in framework. Plain C99; every function is safe to call
 * with out-of-range arguments (it refuses them) and none keeps a pointer
 * you pass in.
 *
 * An instance is one instrument. Its functions are not thread-safe with
 * each other: call them from one thread, or serialise them yourself.
 * kivander_render allocates nothing, takes no lock and reads no file; the
 * loading functions may read files and allocate.
 *
 * Link with pkg-config kivander (libkivander). License GPL-3.0-or-later. */
#ifndef KIVANDER_H
#define KIVANDER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(KIVANDER_BUILDING_SHARED)
#define KIVANDER_API __declspec(dllexport)
#elif defined(__GNUC__)
#define KIVANDER_API __attribute__((visibility("default")))
#else
#define KIVANDER_API
#endif

/* The interface's version: a program built against version N runs with any
 * library whose kivander_api_version() is N. */
#define KIVANDER_API_VERSION 1

typedef struct kivander_instance kivander_instance;

KIVANDER_API int kivander_api_version(void);
/* The instrument's version, e.g. "1.6.0". */
KIVANDER_API const char* kivander_version(void);

/* ---- instances ------------------------------------------------------------
 * A new instrument at sample_rate (1 to 768000 Hz) rendering at most
 * max_block frames per kivander_render call (1 to 8192 is fastest; more is
 * split). The seed drives every random choice: the same seed, settings and
 * calls give the same samples. It starts as a plug-in does: program 0,
 * stereo, the pad at its top-left corner, default parameters. NULL when an
 * argument is out of range or memory runs out. */
KIVANDER_API kivander_instance* kivander_create(double sample_rate, int max_block, uint32_t seed);
KIVANDER_API void kivander_destroy(kivander_instance* k);

/* ---- programs and textures --------------------------------------------------
 * Programs 0 .. count-1: the factory textures, then "user" (the last),
 * which plays the preset loaded with kivander_load_preset. */
KIVANDER_API int kivander_program_count(void);
/* "bonfire"; NULL outside 0 .. count-1. */
KIVANDER_API const char* kivander_program_name(int program);
/* "Liquid", "Fire", "Wind" or "User"; NULL outside 0 .. count-1. */
KIVANDER_API const char* kivander_program_family(int program);
/* 0, or -1 for an unknown program (the current one stays). */
KIVANDER_API int kivander_set_program(kivander_instance* k, int program);
KIVANDER_API int kivander_get_program(const kivander_instance* k);

/* The texture library as installed and in the user's preset folder: names
 * such as "Wind/Gale" and their files, sorted by name. The list is read
 * again by each kivander_texture_count call. */
KIVANDER_API int kivander_texture_count(void);
KIVANDER_API const char* kivander_texture_name(int texture);
KIVANDER_API const char* kivander_texture_path(int texture);

/* ---- presets ----------------------------------------------------------------
 * Checks preset bytes (a .texture file's whole contents) and, when they pass,
 * plays them as the user program. 0 when played; otherwise -1 and, when why
 * is not NULL, the reason in why (NUL-terminated, cut to why_size) while the
 * current sound stays. */
KIVANDER_API int kivander_load_preset(kivander_instance* k, const void* bytes, size_t size, char* why, size_t why_size);
/* The same check alone, needing no instance. */
KIVANDER_API int kivander_check_preset(const void* bytes, size_t size, char* why, size_t why_size);

/* ---- parameters -------------------------------------------------------------
 * Seven parameters, normalised to 0..1: X, Y, Tune, Angle, Width, Gain, On. */
KIVANDER_API int kivander_parameter_count(void);
/* The stable id ("x", "tune", ...) and the name shown ("X", "Tune", ...). */
KIVANDER_API const char* kivander_parameter_id(int index);
KIVANDER_API const char* kivander_parameter_name(int index);
/* The index of an id, or -1. */
KIVANDER_API int kivander_parameter_index(const char* id);
KIVANDER_API float kivander_parameter_default(int index);
/* 0, or -1 for an unknown index or a value outside 0..1 (or not a number). */
KIVANDER_API int kivander_set_parameter(kivander_instance* k, int index, float value);
KIVANDER_API float kivander_get_parameter(const kivander_instance* k, int index);
/* A normalised value as shown, in its units ("120%", "-6 dB", "90°" in
 * UTF-8). Returns the text's length, or -1 for an unknown index. */
KIVANDER_API int kivander_parameter_text(int index, float value, char* out, size_t out_size);
/* The normalised value of a text in the parameter's units (a trailing unit
 * may be left out), clamped to 0..1: 0, or -1 when the text is no number. */
KIVANDER_API int kivander_parameter_from_text(int index, const char* text, float* value);

/* ---- output configurations -----------------------------------------------------
 * 0 Mono, 1 Stereo (binaural), then 5.1, 7.1 and octagon speaker layouts and
 * AmbiX first to third order (ACN, SN3D). */
KIVANDER_API int kivander_config_count(void);
KIVANDER_API const char* kivander_config_name(int config);
KIVANDER_API int kivander_config_channels(int config);
/* The name of one channel ("L", "LFE", "W"); -1 outside the configuration. */
KIVANDER_API int kivander_config_channel_name(int config, int channel, char* out, size_t out_size);
/* Takes effect at the next render: 0, or -1 for an unknown configuration. */
KIVANDER_API int kivander_set_config(kivander_instance* k, int config);
KIVANDER_API int kivander_get_config(const kivander_instance* k);
/* The channels kivander_render writes: those of the configuration. */
KIVANDER_API int kivander_channels(const kivander_instance* k);

/* ---- the random walk over the pad ----------------------------------------------
 * kind 0 brownian, 1 mixed, 2 linear; speed 1..10. on 0 stops it. 0, or -1
 * for a kind or speed out of range. */
KIVANDER_API int kivander_set_walk(kivander_instance* k, int on, int kind, int speed);

/* ---- MIDI: program changes and the learnt controllers, before the next render. */
KIVANDER_API int kivander_midi(kivander_instance* k, const unsigned char* bytes, int size);

/* ---- rendering ----------------------------------------------------------------
 * Renders frames into kivander_channels(k) channels, planar (one pointer per
 * channel) or interleaved. 0, or -1 for a NULL buffer or frames < 0. The
 * output is always finite. */
KIVANDER_API int kivander_render(kivander_instance* k, float* const* channels, int frames);
KIVANDER_API int kivander_render_interleaved(kivander_instance* k, float* interleaved, int frames);

/* A channel's meter, 0 (-70 dBFS or less) to 1 (0 dBFS), smoothed over renders. */
KIVANDER_API float kivander_meter(const kivander_instance* k, int channel);

/* ---- saved state ------------------------------------------------------------------
 * The bytes the plug-in saves in a session. kivander_save_state writes at
 * most capacity bytes and returns the size the whole state needs (call it
 * with capacity 0 to ask). kivander_load_state returns 0, or -1 when the
 * bytes are not a saved state (nothing changes). */
KIVANDER_API size_t kivander_save_state(const kivander_instance* k, void* out, size_t capacity);
KIVANDER_API int kivander_load_state(kivander_instance* k, const void* bytes, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* KIVANDER_H */
