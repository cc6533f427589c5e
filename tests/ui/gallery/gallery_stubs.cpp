/*
 * Builds the setup and dialogs screens as pages without any content.
 */
#include "gallery.h"
namespace plx_gallery {
Screen setup_page() { Screen s; s.root = page_of({}); return s; }
Screen dialogs_page() { Screen s; s.root = page_of({}); return s; }
}
