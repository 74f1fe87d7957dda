#pragma once
// The builders package surface: the gradient, rule-condition and rules
// builders. The icon, data-bar and image builders are reached through their
// own headers and through the proxy.

#include "ravok_object_model/conditional_formatting/builders/gradient.hpp"
#include "ravok_object_model/conditional_formatting/builders/rules.hpp"
