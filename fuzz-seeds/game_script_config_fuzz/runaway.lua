x = loadstring(string.dump(function() end))
while true do end
