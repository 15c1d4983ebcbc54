#pragma once

// SDK_API marks what the SDK library (pluginsdk) exports; TACTORA_PLUGIN_API marks what a
// plugin module exports to the host.
#if defined(_WIN32)
#if defined(PLUGINSDK_BUILDING)
#define SDK_API __declspec(dllexport)
#else
#define SDK_API __declspec(dllimport)
#endif
#if defined(TACTORA_PLUGIN_BUILDING)
#define TACTORA_PLUGIN_API __declspec(dllexport)
#else
#define TACTORA_PLUGIN_API
#endif
#else
#define SDK_API __attribute__((visibility("default")))
#define TACTORA_PLUGIN_API __attribute__((visibility("default")))
#endif
