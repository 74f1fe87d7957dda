#pragma once
// The conditional-formatting package surface: the visual's proxy, the field
// coercion and the three validators.

#include "ravok_object_model/conditional_formatting/coercion.hpp"
#include "ravok_object_model/conditional_formatting/proxy.hpp"
#include "ravok_object_model/conditional_formatting/validators.hpp"
