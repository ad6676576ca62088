#pragma once
// Every VST 3 interface of the layer.

#include "sdk/vst3/funknown.h"
#include "sdk/vst3/iaudioprocessor.h"
#include "sdk/vst3/ibstream.h"
#include "sdk/vst3/icomponent.h"
#include "sdk/vst3/idataexchange.h"
#include "sdk/vst3/ieditcontroller.h"
#include "sdk/vst3/ievents.h"
#include "sdk/vst3/ihostapplication.h"
#include "sdk/vst3/imessage.h"
#include "sdk/vst3/iparameterchanges.h"
#include "sdk/vst3/ipluginbase.h"
#include "sdk/vst3/iplugview.h"
#include "sdk/vst3/iprocesscontext.h"
#include "sdk/vst3/irunloop.h"
#include "sdk/vst3/iunits.h"
#include "sdk/vst3/types.h"
