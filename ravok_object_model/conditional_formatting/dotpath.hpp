#pragma once
// The whole `.cf` property-path surface under one include: the tail grammar
// (CF_KINDS, CfPathSpec, parse_cf_tail), the projection (CfProjection,
// get_cf_projection) and the resolver (CfKindMismatchError, CfNotFoundError,
// apply_cf_scalar, rebind_measure, remove_cf, resolve_cf_read).

#include "ravok_object_model/conditional_formatting/dotpath/parser.hpp"
#include "ravok_object_model/conditional_formatting/dotpath/projection.hpp"
#include "ravok_object_model/conditional_formatting/dotpath/resolver.hpp"
