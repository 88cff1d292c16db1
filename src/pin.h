// The two PIN operations, each run from the three fields of its page.
#ifndef PIN_H
#define PIN_H

#include "gladeloader.h"

// 1 when the card accepted the new PIN; 0 after the reason was shown.
int ChangePin(GladeXML *builder);
int UnblockPin(GladeXML *builder);

#endif
