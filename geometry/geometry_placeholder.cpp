namespace tactora {}
