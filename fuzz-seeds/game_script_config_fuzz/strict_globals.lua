function GetGestureFrame(l, s) error("rule " .. l) end
setmetatable(_G, {__index = function(t, k) error("undeclared " .. k) end})
