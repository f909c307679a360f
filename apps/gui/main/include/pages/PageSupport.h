#pragma once
// What the generated page modules are built of (their levels apart: the level widget shares
// its name with the engine log level): widgets, conditions, providers, modifiers, actions,
// timers, the fonts and the GUI variable table.
#include "guivars/GuiVariableTable.h"

#include "widget-engine/Actions.h"
#include "widget-engine/BehaviorContainer.h"
#include "widget-engine/Condition.h"
#include "widget-engine/EnumEdit.h"
#include "widget-engine/EventMatcher.h"
#include "widget-engine/EventTrigger.h"
#include "widget-engine/Fonts.h"
#include "widget-engine/Group.h"
#include "widget-engine/Icon.h"
#include "widget-engine/KeyPad.h"
#include "widget-engine/Label.h"
#include "widget-engine/LineBorder.h"
#include "widget-engine/List.h"
#include "widget-engine/Modifiers.h"
#include "widget-engine/NumberEdit.h"
#include "widget-engine/Page.h"
#include "widget-engine/PageNavigator.h"
#include "widget-engine/Reactable.h"
#include "widget-engine/StringProvider.h"
#include "widget-engine/Timer.h"
#include "widget-engine/UserButton.h"
#include "widget-engine/ValueProviders.h"
#include "widget-engine/WidgetActions.h"
