// The GStreamer plugin that holds the mpadec element.
#include <gst/gst.h>

#include "mpadec_element.h"

namespace {

// Runs when GStreamer loads the plugin and passes on the registration's result, so a FALSE there
// makes the load fail.
gboolean plugin_init(GstPlugin* plugin)
{
    return GST_ELEMENT_REGISTER(mpadec, plugin);
}

}  // namespace

// GST_PLUGIN_DEFINE expands PACKAGE as the plugin's source module, so the build breaks without it.
#define PACKAGE "mpeg-audio-decoder"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, mpadec,
                  "MPEG-1, MPEG-2 and MPEG-2.5 Layer I, II and III audio through the MPEG audio "
                  "decoder add-on",
                  plugin_init, MPA_VERSION, "unknown", "mpeg-audio-decoder", "mpeg-audio-decoder")
